// The extension module quillform: its definition, its execution step, which
// publishes the function parse, and parse's entry point.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "arguments/argument_error.hpp"
#include "arguments/bind_arguments.hpp"
#include "arguments/extract_body.hpp"
#include "arguments/extract_build_json.hpp"
#include "arguments/message_text.hpp"
#include "grouped/str_hash.hpp"
#include "lib/boundary_guard.hpp"
#include "lib/parse_impl.hpp"
#include "memory/internal_failure.hpp"
#include "python/created.hpp"
#include "python/once_object.hpp"

namespace quillform {
namespace {

// The first line, closed by "--" and a blank line, is the form from which CPython takes
// __text_signature__; __doc__ then starts at "Parse a urlencoded body".
constexpr const char kParseDoc[] =
    "parse(body, build_json)\n"
    "--\n"
    "\n"
    "Parse a urlencoded body into `(grouped, nested)`.\n"
    "\n"
    "`grouped` is `{key: [value, ...]}` (raw values) -- adopt it into a\n"
    "`QueryDict` with `dict.update`. `nested` is the html-json-forms nesting, or\n"
    "`None` when `build_json` is false.";

// sizeof counts the terminating zero, hence the minus one; an edit of the docstring has to change
// the number with it.
static_assert(sizeof kParseDoc - 1 == 256, "the docstring is 256 characters");

PyObject* parse_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// The function object keeps a pointer to this entry, so it needs static storage. The flags tell
// the interpreter the real four-argument signature that the cast to PyCFunction hides.
PyMethodDef parse_method = {
    "parse",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(parse_entry)),
    METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
    kParseDoc,
};

OnceObject all_name_once;

// The reference belongs to the OnceObject, so callers must not release it. After a failed creation
// a later call tries again.
PyObject* interned_all_name() {
  PyObject* name = all_name_once.get([] { return PyUnicode_InternFromString("__all__"); });
  if (name == nullptr) object_not_created();
  return name;
}

OnceObject name_name_once;

PyObject* interned_name_name() {
  PyObject* name = name_name_once.get([] { return PyUnicode_InternFromString("__name__"); });
  if (name == nullptr) object_not_created();
  return name;
}

// The module's __all__: the existing list, or a new empty one stored on the
// module when it has none.
Result<OwnedRef> module_all_list(PyObject* module) {
  PyObject* all_name = interned_all_name();
  OwnedRef all = OwnedRef::steal(PyObject_GetAttr(module, all_name));
  if (!all) {
    // Only a missing attribute means that there is no list yet; other lookup errors go back to the
    // caller.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return PythonError::fetch();
    PyErr_Clear();
    all = created(PyList_New(0));
    // The module takes its own reference to this same list, so what the caller appends shows in
    // __all__.
    if (PyObject_SetAttr(module, all_name, all.get()) < 0) return PythonError::fetch();
    return all;
  }
  if (!PyList_Check(all.get())) {
    return PythonError::with_message(PyExc_TypeError,
                                     "__all__ must be a list, not '" +
                                         type_qualified_name(Py_TYPE(all.get())) + "'");
  }
  return all;
}

Result<OwnedRef> publish_parse(PyObject* module) {
  if (!PyModule_Check(module)) {
    return PythonError::with_message(PyExc_TypeError, "expected a module object, not '" +
                                                          type_qualified_name(Py_TYPE(module)) +
                                                          "'");
  }
  OwnedRef module_name = OwnedRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return PythonError::fetch();
  OwnedRef function =
      OwnedRef::steal(PyCMethod_New(&parse_method, module, module_name.get(), nullptr));
  module_name = OwnedRef();
  if (!function) return PythonError::fetch();

  // The name is read back from the function, so the entry in __all__ and the attribute set below
  // are the same str.
  OwnedRef name = OwnedRef::steal(PyObject_GetAttr(function.get(), interned_name_name()));
  if (!name) return PythonError::fetch();
  if (!PyUnicode_Check(name.get())) {
    return PythonError::with_message(PyExc_TypeError, "__name__ of the function must be a str");
  }

  Result<OwnedRef> all = module_all_list(module);
  if (!all.ok()) return std::move(all.error());
  if (PyList_Append(all.value().get(), name.get()) < 0) {
    throw InternalFailure("could not append __name__ to __all__: " + error_description(PythonError::fetch()));
  }
  if (PyObject_SetAttr(module, name.get(), function.get()) < 0) return PythonError::fetch();
  choose_str_hash();
  // None only marks success: module_exec needs a non-null object to tell it from a raised
  // exception.
  return OwnedRef::borrow(Py_None);
}

int module_exec(PyObject* module) {
  const OwnedRef done = OwnedRef::steal(run_guarded([module] { return publish_parse(module); }));
  return done ? 0 : -1;
}

Result<OwnedRef> parse_call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Result<BoundArguments> bound = bind_arguments(args, nargs, kwnames);
  if (!bound.ok()) return std::move(bound.error());
  Result<std::string_view> body = extract_body(bound.value().body);
  // The body is converted before build_json, so when both are bad the error is about body.
  if (!body.ok()) return argument_error("body", std::move(body.error()));
  Result<bool> build_json = extract_build_json(bound.value().build_json);
  if (!build_json.ok()) return argument_error("build_json", std::move(build_json.error()));
  return parse_impl(body.value(), build_json.value());
}

// Values given by keyword follow the positional ones in args: parse(b"a=1", build_json=True)
// arrives with two values, nargs 1 and kwnames ("build_json",). PyVectorcall_NARGS strips the flag
// bit that a vectorcall count may carry.
PyObject* parse_entry(PyObject* /*self*/, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  return run_guarded([&] { return parse_call(args, PyVectorcall_NARGS(nargs), kwnames); });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

// The method table is null because module_exec makes parse itself, and size 0 means no per-module
// state.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "quillform",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace quillform

// Returns the definition, not a finished module: the interpreter creates the module from it and
// then runs module_exec from the slots.
PyMODINIT_FUNC PyInit_quillform() { return PyModuleDef_Init(&quillform::module_definition); }
