"""What Python code sees of the module and of parse."""

import ctypes
import importlib.machinery
import inspect
import shutil
import subprocess
import sys
import textwrap

import pytest

import quillform

DOCSTRING = (
    "Parse a urlencoded body into `(grouped, nested)`.\n"
    "\n"
    "`grouped` is `{key: [value, ...]}` (raw values) -- adopt it into a\n"
    "`QueryDict` with `dict.update`. `nested` is the html-json-forms nesting, or\n"
    "`None` when `build_json` is false."
)


def test_module_surface():
    assert quillform.__all__ == ["parse"]
    assert quillform.__doc__ == ""
    assert quillform.__name__ == "quillform"
    public = {name for name in vars(quillform) if not name.startswith("_")}
    assert public == {"parse"}


def test_module_file_name_carries_the_extension_suffix():
    name = quillform.__file__.rsplit("/", 1)[-1]
    assert any(name == "quillform" + suffix for suffix in importlib.machinery.EXTENSION_SUFFIXES)


def test_function_surface():
    parse = quillform.parse
    assert parse.__name__ == "parse"
    assert parse.__qualname__ == "parse"
    assert parse.__self__ is None
    assert parse.__module__ == "quillform"
    assert parse.__doc__ == DOCSTRING
    assert parse.__text_signature__ == "(body, build_json)"
    assert str(inspect.signature(parse)) == "(body, build_json)"
    kinds = [p.kind for p in inspect.signature(parse).parameters.values()]
    assert kinds == [inspect.Parameter.POSITIONAL_OR_KEYWORD] * 2


@pytest.mark.parametrize(
    "call",
    [
        lambda: quillform.parse(b"a=1", False),
        lambda: quillform.parse(body=b"a=1", build_json=False),
        lambda: quillform.parse(build_json=False, body=b"a=1"),
        lambda: quillform.parse(b"a=1", build_json=False),
    ],
)
def test_positional_and_keyword_calls_agree(call):
    assert call() == ({"a": ["1"]}, None)


def test_result_shape():
    result = quillform.parse(b"", False)
    assert type(result) is tuple and len(result) == 2
    assert result[0] == {} and type(result[0]) is dict
    assert result[1] is None


def test_equal_calls_give_distinct_objects():
    first = quillform.parse(b"a=1&b=2", False)
    second = quillform.parse(b"a=1&b=2", False)
    assert first == second
    assert first is not second
    assert first[0] is not second[0]
    assert first[0]["a"] is not second[0]["a"]


def test_bytes_subclass_is_read_as_its_bytes():
    class Body(bytes):
        def __bytes__(self):  # never consulted
            raise AssertionError

    assert quillform.parse(Body(b"x=%41&x=2"), False) == ({"x": ["A", "2"]}, None)


def test_body_is_not_changed():
    body = b"a=%41+b"
    quillform.parse(body, False)
    assert body == b"a=%41+b"


def test_running_the_execution_step_again_republishes_parse():
    # importlib.reload does not run an extension's execution step again when
    # the module already has state; running the step directly shows what a
    # re-execution does to the same module object.
    module = importlib.import_module("quillform")
    old_parse = module.parse
    old_all = module.__all__
    pythonapi = ctypes.pythonapi
    pythonapi.PyModule_GetDef.restype = ctypes.c_void_p
    pythonapi.PyModule_GetDef.argtypes = [ctypes.py_object]
    pythonapi.PyModule_ExecDef.restype = ctypes.c_int
    pythonapi.PyModule_ExecDef.argtypes = [ctypes.py_object, ctypes.c_void_p]
    definition = pythonapi.PyModule_GetDef(module)
    try:
        assert pythonapi.PyModule_ExecDef(module, definition) == 0
        assert module.__all__ is old_all
        assert module.__all__ == ["parse", "parse"]
        assert module.parse is not old_parse
        assert module.parse(b"a=1", False) == ({"a": ["1"]}, None)
    finally:
        module.__all__[:] = ["parse"]
        module.parse = old_parse


def test_reload_keeps_a_working_module():
    module = importlib.reload(quillform)
    assert module is quillform
    assert module.parse(b"a=1", False) == ({"a": ["1"]}, None)


def test_imported_inside_a_package_the_function_names_the_dotted_module(tmp_path):
    package = tmp_path / "outer"
    package.mkdir()
    (package / "__init__.py").write_text("")
    shutil.copy(quillform.__file__, package / quillform.__file__.rsplit("/", 1)[-1])
    script = textwrap.dedent(
        """
        import outer.quillform as q
        assert q.__name__ == "outer.quillform", q.__name__
        assert q.parse.__module__ == "outer.quillform", q.parse.__module__
        assert q.__all__ == ["parse"]
        print(q.parse(b"k=v", False))
        """
    )
    done = subprocess.run(
        [sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True, check=False
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "({'k': ['v']}, None)"


def _tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not installed")
    return path


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="ELF tools")
def test_exports_only_the_init_function():
    nm = _tool("nm")
    listing = subprocess.run(
        [nm, "-D", "--defined-only", quillform.__file__], capture_output=True, text=True, check=True
    ).stdout
    symbols = [line.split()[-1] for line in listing.splitlines() if line.strip()]
    assert symbols == ["PyInit_quillform"]


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="ELF tools")
def test_does_not_link_the_interpreter_library():
    readelf = _tool("readelf")
    dynamic = subprocess.run(
        [readelf, "-d", quillform.__file__], capture_output=True, text=True, check=True
    ).stdout
    needed = [line for line in dynamic.splitlines() if "(NEEDED)" in line]
    assert needed, dynamic
    assert not [line for line in needed if "libpython" in line]
