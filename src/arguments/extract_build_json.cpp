#include "arguments/extract_build_json.hpp"

#include <string>

#include "arguments/message_text.hpp"
#include "arguments/numpy_bool.hpp"
#include "arguments/wrong_type_error.hpp"

namespace quillform {
namespace {

// numpy's boolean through its truth slot; the type is not bool itself, so
// this runs code of the object's own.
Result<bool> numpy_bool_value(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  inquiry truth = type->tp_as_number == nullptr ? nullptr : type->tp_as_number->nb_bool;
  if (truth == nullptr) {
    return PythonError::with_message(
        PyExc_TypeError, "object of type '" + printable_text(reinterpret_cast<PyObject*>(type)) +
                             "' does not define a '__bool__' conversion");
  }
  switch (truth(object)) {
    case 0:
      return false;
    case 1:
      return true;
    default:
      return PythonError::fetch();
  }
}

}  // namespace

Result<bool> extract_build_json(PyObject* build_json) {
  if (Py_IS_TYPE(build_json, &PyBool_Type)) return build_json == Py_True;
  if (is_numpy_bool_type(Py_TYPE(build_json))) return numpy_bool_value(build_json);
  return wrong_type_error(build_json, "bool");
}

}  // namespace quillform
