"""Binding and conversion of parse's arguments, and every refusal's exact
exception type and message."""

import ctypes
import os
import subprocess
import sys
import textwrap
import traceback

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from example_counts import examples

import quillform
from quillform import parse


class Outer:
    class Inner:
        pass


class BytesSubclass(bytes):
    pass


class HasBool:
    def __bool__(self):
        return True


class Quirky:
    pass


Quirky.__qualname__ = "Quirky\udc80"


def numpy_standin(name="bool_", module="numpy", metaclass=type, **namespace):
    """A class that passes for numpy's boolean scalar type by module and name."""
    return metaclass(name, (), {"__module__": module, **namespace})


def raising_bool(kind, *args):
    def __bool__(self):
        raise kind(*args)

    return __bool__


class TypeErrorSubclass(TypeError):
    pass


class RaisingModuleMeta(type):
    """Its classes' __module__ lookup raises."""

    @property
    def __module__(cls):
        raise RuntimeError("no module")


BoolWithoutTruth = numpy_standin()
BoolWithoutTruthNumpy2 = numpy_standin("bool")
BoolRaisingTypeError = numpy_standin(__bool__=raising_bool(TypeError, "no truth here"))
BoolRaisingValueError = numpy_standin(__bool__=raising_bool(ValueError, "bad truth"))
BoolRaisingTypeErrorSubclass = numpy_standin(__bool__=raising_bool(TypeErrorSubclass, "sub"))
BoolReturningInt = numpy_standin(__bool__=lambda self: 1)
BoolFromOtherModule = numpy_standin(module="numpy.core", __bool__=lambda self: True)
BoolWithBytesModule = numpy_standin(module=b"numpy", __bool__=lambda self: True)
BoolWithSurrogateModule = numpy_standin(module="numpy\udc80", __bool__=lambda self: True)
BoolOtherName = numpy_standin("bool8", __bool__=lambda self: True)
BoolWithRaisingModule = numpy_standin(metaclass=RaisingModuleMeta, __bool__=lambda self: True)

T = TypeError


def interpreter_message(call):
    """The message of the TypeError that the interpreter itself raises in `call`."""
    with pytest.raises(TypeError) as raised:
        call()
    return str(raised.value)


# The interpreter's refusal of the stand-in's __bool__, which returns an int.
# Its wording differs between versions (newer ones name the type), so it is
# taken from bool() on the same object.
BOOL_RETURNED_INT = interpreter_message(lambda: bool(BoolReturningInt()))

# (call, exception type, message): every refusal that Python code can reach.
FAILURES = {
    # Positional arguments are counted before any keyword is looked at.
    "three positional": (lambda: parse(b"", True, None), T,
                         "parse() takes 2 positional arguments but 3 were given"),
    "five positional": (lambda: parse(1, 2, 3, 4, 5), T,
                        "parse() takes 2 positional arguments but 5 were given"),
    "positional count before keyword": (lambda: parse(1, 2, 3, x=4), T,
                                        "parse() takes 2 positional arguments but 3 were given"),
    # Keywords are examined in the order given, before missing parameters.
    "unexpected keyword": (lambda: parse(b"", flag=True), T,
                           "parse() got an unexpected keyword argument 'flag'"),
    "unexpected keyword alone": (lambda: parse(flag=True), T,
                                 "parse() got an unexpected keyword argument 'flag'"),
    "unexpected before multiple": (lambda: parse(b"", True, flag=1, body=b""), T,
                                   "parse() got an unexpected keyword argument 'flag'"),
    "multiple before unexpected": (lambda: parse(b"", True, body=b"", flag=1), T,
                                   "parse() got multiple values for argument 'body'"),
    "first of two unexpected": (lambda: parse(b"", True, zeta=1, alpha=2), T,
                                "parse() got an unexpected keyword argument 'zeta'"),
    "keyword names are case sensitive": (lambda: parse(b"", Build_json=True), T,
                                         "parse() got an unexpected keyword argument 'Build_json'"),
    "non-ASCII keyword": (lambda: parse(b"", **{"b\u00f6dy": 1}), T,
                          "parse() got an unexpected keyword argument 'b\u00f6dy'"),
    "lone surrogate keyword": (lambda: parse(b"", True, **{"\udc80": 1}), T,
                               "parse() got an unexpected keyword argument '\ufffd\ufffd\ufffd'"),
    "surrogate after a parameter name": (
        lambda: parse(build_json=True, **{"body\ud800": b""}), T,
        "parse() got an unexpected keyword argument 'body\ufffd\ufffd\ufffd'"),
    "multiple body": (lambda: parse(b"", True, body=b""), T,
                      "parse() got multiple values for argument 'body'"),
    "multiple build_json": (lambda: parse(b"", True, build_json=False), T,
                            "parse() got multiple values for argument 'build_json'"),
    # Missing parameters.
    "missing build_json": (lambda: parse(b"a=1"), T,
                           "parse() missing 1 required positional argument: 'build_json'"),
    "missing build_json, body by keyword": (
        lambda: parse(body=b"a=1"), T,
        "parse() missing 1 required positional argument: 'build_json'"),
    "missing body": (lambda: parse(build_json=True), T,
                     "parse() missing 1 required positional argument: 'body'"),
    "missing both": (lambda: parse(), T,
                     "parse() missing 2 required positional arguments: 'body' and 'build_json'"),
    # body: bytes and its subclasses only.
    "body str": (lambda: parse("a=1", True), T,
                 "argument 'body': 'str' object is not an instance of 'bytes'"),
    "body bytearray": (lambda: parse(bytearray(b"a=1"), True), T,
                       "argument 'body': 'bytearray' object is not an instance of 'bytes'"),
    "body memoryview": (lambda: parse(memoryview(b"a=1"), True), T,
                        "argument 'body': 'memoryview' object is not an instance of 'bytes'"),
    "body int": (lambda: parse(1, False), T,
                 "argument 'body': 'int' object is not an instance of 'bytes'"),
    "body None": (lambda: parse(None, True), T,
                  "argument 'body': 'None' is not an instance of 'bytes'"),
    "body checked first": (lambda: parse(None, None), T,
                           "argument 'body': 'None' is not an instance of 'bytes'"),
    "body before numpy truth test": (lambda: parse("", BoolRaisingValueError()), T,
                                     "argument 'body': 'str' object is not an instance of 'bytes'"),
    "body by keyword": (lambda: parse(build_json=True, body="a"), T,
                        "argument 'body': 'str' object is not an instance of 'bytes'"),
    "nested class qualified name": (lambda: parse(Outer.Inner(), True), T,
                                    "argument 'body': 'Outer.Inner' object is not an instance of 'bytes'"),
    "surrogate in qualified name": (
        lambda: parse(Quirky(), True), T,
        "argument 'body': 'Quirky\ufffd\ufffd\ufffd' object is not an instance of 'bytes'"),
    # build_json: bool exactly, no truth test for anything else.
    "build_json int": (lambda: parse(b"", 1), T,
                       "argument 'build_json': 'int' object is not an instance of 'bool'"),
    "build_json zero": (lambda: parse(b"", 0), T,
                        "argument 'build_json': 'int' object is not an instance of 'bool'"),
    "build_json None": (lambda: parse(b"", None), T,
                        "argument 'build_json': 'None' is not an instance of 'bool'"),
    "build_json str": (lambda: parse(b"", "true"), T,
                       "argument 'build_json': 'str' object is not an instance of 'bool'"),
    "build_json with __bool__": (lambda: parse(b"", HasBool()), T,
                                 "argument 'build_json': 'HasBool' object is not an instance of 'bool'"),
    "build_json by keyword": (lambda: parse(build_json=1, body=b""), T,
                              "argument 'build_json': 'int' object is not an instance of 'bool'"),
    # Stand-ins for numpy's boolean scalar.
    "numpy bool_ without truth slot": (
        lambda: parse(b"", BoolWithoutTruth()), T,
        "argument 'build_json': object of type '<class 'numpy.bool_'>' "
        "does not define a '__bool__' conversion"),
    "numpy bool without truth slot": (
        lambda: parse(b"", BoolWithoutTruthNumpy2()), T,
        "argument 'build_json': object of type '<class 'numpy.bool'>' "
        "does not define a '__bool__' conversion"),
    "numpy truth raises TypeError": (lambda: parse(b"", BoolRaisingTypeError()), T,
                                     "argument 'build_json': no truth here"),
    "numpy truth returns int": (lambda: parse(b"", BoolReturningInt()), T,
                                "argument 'build_json': " + BOOL_RETURNED_INT),
    "numpy truth raises ValueError": (lambda: parse(b"", BoolRaisingValueError()), ValueError,
                                      "bad truth"),
    "numpy truth raises TypeError subclass": (lambda: parse(b"", BoolRaisingTypeErrorSubclass()),
                                              TypeErrorSubclass, "sub"),
    "other module": (lambda: parse(b"", BoolFromOtherModule()), T,
                     "argument 'build_json': 'bool_' object is not an instance of 'bool'"),
    "module not a str": (lambda: parse(b"", BoolWithBytesModule()), T,
                         "argument 'build_json': 'bool_' object is not an instance of 'bool'"),
    "module with surrogate": (lambda: parse(b"", BoolWithSurrogateModule()), T,
                              "argument 'build_json': 'bool_' object is not an instance of 'bool'"),
    "module lookup raises": (lambda: parse(b"", BoolWithRaisingModule()), T,
                             "argument 'build_json': 'bool_' object is not an instance of 'bool'"),
    "other name": (lambda: parse(b"", BoolOtherName()), T,
                   "argument 'build_json': 'bool8' object is not an instance of 'bool'"),
}


def outcome(call):
    """The result of `call`, or the exact type and message of what it raised."""
    try:
        return call()
    except BaseException as error:
        return type(error), str(error)


@pytest.mark.parametrize("call, exception, message", FAILURES.values(), ids=FAILURES.keys())
def test_refusals(call, exception, message):
    with pytest.raises(BaseException) as raised:
        call()
    assert type(raised.value) is exception
    assert str(raised.value) == message
    assert raised.value.args == (message,)


@pytest.mark.parametrize(
    "call",
    [
        lambda: parse(b"a=1&b=2", False),
        lambda: parse(b"a=1&b=2", build_json=False),
        lambda: parse(body=b"a=1&b=2", build_json=False),
        lambda: parse(build_json=False, body=b"a=1&b=2"),
        lambda: parse(BytesSubclass(b"a=1&b=2"), False),
    ],
    ids=["positional", "mixed", "keywords", "keywords reversed", "bytes subclass"],
)
def test_accepted_calls(call):
    assert call() == ({"a": ["1"], "b": ["2"]}, None)


PARAMETERS = ("body", "build_json")
VALID = {"body": b"", "build_json": False}


def model_binding(positional_count, keywords):
    """The binding error of a call, or None, by the interpreter's rules."""
    if positional_count > 2:
        return f"parse() takes 2 positional arguments but {positional_count} were given"
    filled = [index < positional_count for index in range(2)]
    for name in keywords:
        if name not in PARAMETERS:
            return f"parse() got an unexpected keyword argument '{name}'"
        if filled[PARAMETERS.index(name)]:
            return f"parse() got multiple values for argument '{name}'"
        filled[PARAMETERS.index(name)] = True
    missing = [f"'{name}'" for name, done in zip(PARAMETERS, filled) if not done]
    if len(missing) == 1:
        return f"parse() missing 1 required positional argument: {missing[0]}"
    if missing:
        return f"parse() missing 2 required positional arguments: {' and '.join(missing)}"
    return None


@settings(max_examples=examples(500), deadline=None)
@given(
    positional_count=st.integers(0, 4),
    keywords=st.lists(st.sampled_from(["body", "build_json", "flag", "Body", "x"]), unique=True),
)
def test_binding_against_a_model(positional_count, keywords):
    positional = [VALID["body"], VALID["build_json"], None, None][:positional_count]
    arguments = {name: VALID.get(name, 1) for name in keywords}
    expected = model_binding(positional_count, keywords)
    result = outcome(lambda: parse(*positional, **arguments))
    assert result == (({}, None) if expected is None else (TypeError, expected))


@pytest.mark.parametrize("truth", [True, False])
def test_numpy_standin_truth_slot_is_used(truth):
    standin = numpy_standin(__bool__=lambda self: truth)
    assert outcome(lambda: parse(b"a[x]=1", standin())) == outcome(lambda: parse(b"a[x]=1", truth))


def test_real_numpy_bool_is_the_bool_of_the_same_value():
    numpy = pytest.importorskip("numpy")
    for body in [b"", b"a=1&a=2", b"pets[0][name]=Rex&x="]:
        for value in [True, False]:
            assert outcome(lambda: parse(body, numpy.bool_(value))) == outcome(lambda: parse(body, value))
    assert outcome(lambda: parse(b"", numpy.array([True]))) == (
        TypeError, "argument 'build_json': 'ndarray' object is not an instance of 'bool'")
    assert outcome(lambda: parse(b"", numpy.int64(1))) == (
        TypeError, "argument 'build_json': 'int64' object is not an instance of 'bool'")


REFUSED_ARGUMENTS = [
    lambda: parse("a=1", True),
    lambda: parse(None, True),
    lambda: parse(b"", 1),
    lambda: parse(b"", BoolWithoutTruth()),
    lambda: parse(b"", BoolRaisingTypeError()),
]


@pytest.mark.parametrize("call", REFUSED_ARGUMENTS)
def test_refused_argument_hides_the_handled_exception(call):
    try:
        raise KeyError("being handled")
    except KeyError:
        with pytest.raises(TypeError) as raised:
            call()
    error = raised.value
    assert error.__cause__ is None
    assert error.__suppress_context__ is True
    shown = "".join(traceback.format_exception(error))
    assert "being handled" not in shown and "KeyError" not in shown


def test_binding_error_does_not_chain_the_handled_exception():
    try:
        raise KeyError("being handled")
    except KeyError:
        with pytest.raises(TypeError) as raised:
            parse(b"", flag=True)
    assert "being handled" not in "".join(traceback.format_exception(raised.value))


def test_cause_of_the_truth_slot_error_is_kept():
    cause = KeyError("the cause")

    def __bool__(self):
        raise TypeError("wrapped") from cause

    with pytest.raises(TypeError) as raised:
        parse(b"", numpy_standin(__bool__=__bool__)())
    assert str(raised.value) == "argument 'build_json': wrapped"
    assert raised.value.__cause__ is cause
    assert raised.value.__suppress_context__ is True


@pytest.mark.parametrize("kind", [ValueError, KeyboardInterrupt, TypeErrorSubclass])
def test_other_truth_slot_errors_pass_unchanged(kind):
    error = kind("as raised")

    def __bool__(self):
        raise error

    with pytest.raises(kind) as raised:
        parse(b"", numpy_standin(__bool__=__bool__)())
    assert raised.value is error
    assert raised.value.args == ("as raised",)


@pytest.fixture
def unraisable(monkeypatch):
    reports = []
    monkeypatch.setattr(sys, "unraisablehook", reports.append)
    return reports


def test_unprintable_type_in_message(unraisable):
    class Meta(type):
        def __repr__(cls):
            raise RuntimeError("no repr")

    standin = numpy_standin(metaclass=Meta)
    with pytest.raises(TypeError) as raised:
        parse(b"", standin())
    assert str(raised.value) == (
        "argument 'build_json': object of type '<unprintable Meta object>' "
        "does not define a '__bool__' conversion")
    [report] = unraisable
    assert report.object is standin
    assert type(report.exc_value) is RuntimeError


def test_unprintable_truth_slot_error(unraisable):
    class Unprintable:
        def __str__(self):
            raise RuntimeError("no str")

    standin = numpy_standin(__bool__=raising_bool(TypeError, Unprintable()))
    with pytest.raises(TypeError) as raised:
        parse(b"", standin())
    assert str(raised.value) == "argument 'build_json': <unprintable TypeError object>"
    [report] = unraisable
    assert type(report.object) is TypeError
    assert type(report.exc_value) is RuntimeError


def numpy_standin_from_c(truth_result):
    """A numpy-named type whose C truth slot returns `truth_result` without
    setting an exception, as a faulty extension type could."""

    class Slot(ctypes.Structure):
        _fields_ = [("slot", ctypes.c_int), ("pfunc", ctypes.c_void_p)]

    class TypeDescription(ctypes.Structure):
        _fields_ = [("name", ctypes.c_char_p), ("basicsize", ctypes.c_int),
                    ("itemsize", ctypes.c_int), ("flags", ctypes.c_uint),
                    ("slots", ctypes.POINTER(Slot))]

    nb_bool_slot = 9
    default_flags = 1 << 18
    truth = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.py_object)(lambda self: truth_result)
    name = b"numpy.bool_"
    slots = (Slot * 2)((nb_bool_slot, ctypes.cast(truth, ctypes.c_void_p)), (0, None))
    description = TypeDescription(name, 0, 0, default_flags, slots)
    make_type = ctypes.pythonapi.PyType_FromSpec
    make_type.restype = ctypes.py_object
    make_type.argtypes = [ctypes.POINTER(TypeDescription)]
    made = make_type(ctypes.byref(description))
    made._keep_alive = (truth, name, slots, description)
    return made


@pytest.mark.parametrize("truth_result", [2, -1])
def test_failure_without_exception_gets_the_system_error(truth_result):
    standin = numpy_standin_from_c(truth_result)
    assert outcome(lambda: parse(b"", standin())) == (
        SystemError, "attempted to fetch exception but none was set")
    assert outcome(lambda: parse(b"a=1", numpy_standin_from_c(0)())) == ({"a": ["1"]}, None)


def test_refusals_leave_no_references_behind():
    body, flag, value = "kept text", BoolRaisingTypeError(), object()
    refused = [
        lambda: parse(body, flag),
        lambda: parse(b"", flag),
        lambda: parse(b"", value),
        lambda: parse(b"", True, extra=value),
        lambda: parse(b"", True, body=value),
        lambda: parse(body, value, value),
        lambda: parse(build_json=flag),
    ]
    before = [sys.getrefcount(item) for item in (body, flag, value)]
    for call in refused:
        for _ in range(3):
            outcome(call)
    assert [sys.getrefcount(item) for item in (body, flag, value)] == before


def run_python(code):
    """Runs `code` in a new interpreter with quillform importable and without
    core dumps; returns the completed process."""
    preexec = None
    if sys.platform != "win32":
        import resource

        def preexec():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, preexec_fn=preexec, timeout=120, env=dict(os.environ))


# A refused allocation ends a call with the interpreter's MemoryError. The one
# internal failure that a refusal can cause is that of the module's execution
# step when it cannot append "parse" to __all__. This runs the step on new
# module objects whose __all__ is an empty list, refusing memory from the
# allocation numbered `start` on, for `count` allocations, until the
# internal-failure exception is raised.
FIND_INTERNAL_FAILURE = """
    import importlib.machinery, types
    import _testcapi, quillform

    APPEND_FAILED = "could not append __name__ to __all__"
    loader = importlib.machinery.ExtensionFileLoader("quillform", quillform.__file__)

    def internal_failure(count):
        for start in range(200):
            module = loader.create_module(types.SimpleNamespace(name="quillform", origin=quillform.__file__))
            module.__all__ = []
            _testcapi.set_nomemory(start, start + count)
            try:
                loader.exec_module(module)
            except MemoryError:
                continue
            except BaseException as error:
                if not isinstance(error, Exception):
                    return error
                raise
            finally:
                _testcapi.remove_mem_hooks()
        raise AssertionError("no internal failure reached")
"""


def test_internal_failure_exception():
    pytest.importorskip("_testcapi")
    result = run_python(FIND_INTERNAL_FAILURE + """
    first = internal_failure(1)
    second = internal_failure(1)
    kind = type(first)
    assert type(second) is kind, "the type is made once"
    assert kind.__bases__ == (BaseException,), kind.__bases__
    [message] = first.args
    assert message.startswith(APPEND_FAILED + ": "), message
    assert str(first) == message
    assert not any(value is kind for value in vars(quillform).values())
    doc = " ".join(kind.__doc__.split())
    assert "native code" in doc and "BaseException" in doc and "SystemExit" in doc, doc
    print("checked")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "checked\n"


def test_failure_while_raising_a_failure_out_of_memory_is_memory_error():
    pytest.importorskip("_testcapi")
    # With memory refused for good, neither the internal-failure exception
    # type (on first use) nor its message can be made: the call ends with
    # MemoryError and the process goes on, and so does the type's creation
    # once memory is back.
    result = run_python(FIND_INTERNAL_FAILURE + """
    try:
        internal_failure(10**9)
    except AssertionError:
        pass
    error = internal_failure(1)
    assert str(error).startswith(APPEND_FAILED), error
    print("survived")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "survived\n"


def test_module_exec_refuses_an_all_that_is_not_a_list():
    import importlib.machinery
    import types

    loader = importlib.machinery.ExtensionFileLoader("quillform", quillform.__file__)
    module = loader.create_module(types.SimpleNamespace(name="quillform", origin=quillform.__file__))
    module.__all__ = ("parse",)
    with pytest.raises(TypeError) as raised:
        loader.exec_module(module)
    assert str(raised.value) == "__all__ must be a list, not 'tuple'"
    assert not hasattr(module, "parse")
