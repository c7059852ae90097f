#include "lib/parse_impl.hpp"

#include <string>

#include "grouped/grouped_map.hpp"
#include "grouped/grouped_to_python.hpp"
#include "grouped/str_hash.hpp"
#include "memory/call_memory.hpp"
#include "memory/tree_memory.hpp"
#include "nested/build_nested.hpp"
#include "nested/finalize_value.hpp"
#include "nested/nested_to_python.hpp"
#include "nested/nesting_limit.hpp"
#include "nested/padding_budget.hpp"
#include "python/created.hpp"
#include "python/pending_exception.hpp"
#include "python/python_memory.hpp"
#include "python/str_lender.hpp"

namespace quillform {
namespace {

// Keys in the refusal's message are cut at this many bytes (at a character
// boundary): a body can hold a key of megabytes.
constexpr std::size_t kKeyShownInMessage = 200;

std::string_view shown_part(std::string_view key) {
  if (key.size() <= kKeyShownInMessage) return key;
  std::size_t end = kKeyShownInMessage;
  while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
  return key.substr(0, end);
}

// The key as a refusal's message shows it, and the note that follows it
// when it was cut short.
struct ShownKey {
  OwnedRef text;
  const char* note;
};

ShownKey shown_key(std::string_view key) {
  const std::string_view shown = shown_part(key);
  return {created(PyUnicode_FromStringAndSize(shown.data(), static_cast<Py_ssize_t>(shown.size()))),
          shown.size() < key.size() ? " (cut short)" : ""};
}

// The ValueError with the message `message`, a str just made.
PythonError value_error(const OwnedRef& message) {
  Py_ssize_t length = 0;
  const char* text = PyUnicode_AsUTF8AndSize(message.get(), &length);
  if (text == nullptr) return PythonError::fetch();
  return PythonError::with_message(PyExc_ValueError, std::string_view(text, static_cast<std::size_t>(length)));
}

// The ValueError for an index whose padding the budget refused.
PythonError padding_error(const PaddingLimitExceeded& refusal) {
  const ShownKey key = shown_key(refusal.key());
  return value_error(created(PyUnicode_FromFormat(
      "index %llu of key %R%s would pad arrays beyond the limit of %llu null elements per call",
      static_cast<unsigned long long>(refusal.index()), key.text.get(), key.note,
      static_cast<unsigned long long>(refusal.limit()))));
}

// The ValueError for a key whose path has more steps than the limit.
PythonError nesting_error(const NestingLimitExceeded& refusal) {
  const ShownKey key = shown_key(refusal.key());
  return value_error(created(PyUnicode_FromFormat("key %R%s nests deeper than the limit of %u steps per key",
                                                  key.text.get(), key.note,
                                                  static_cast<unsigned>(refusal.limit()))));
}

// The hook of a call's Interruptions: runs the handlers of the signals that
// have arrived (and, from Python 3.12 on, a collection the interpreter has
// scheduled). An exception they raise, KeyboardInterrupt for Ctrl-C, ends the
// call. Off the main thread it only looks and returns.
void check_signals() {
  if (PyErr_CheckSignals() < 0) throw PendingException();
}

// The `nested` dict of the grouped map: the tree built, finalized and
// converted. The tree lives only in here; it is released as it is
// converted, and whatever is left of it when the conversion fails, right
// after. Its memory is its own, not the call's: the call's memory takes
// blocks back only at its end, while the tree's blocks are freed as later
// keys replace subtrees and as the tree is converted, to be used again at
// once.
Result<OwnedRef> make_nested_dict(const GroupedMap& map, Interruptions& interruptions) {
  TreeMemory memory(python_memory());
  FormValue tree;
  try {
    tree = build_nested(map, &memory, interruptions);
  } catch (const PaddingLimitExceeded& refusal) {
    return padding_error(refusal);
  } catch (const NestingLimitExceeded& refusal) {
    return nesting_error(refusal);
  }
  tree = finalize_value(std::move(tree), interruptions);
  return to_python(std::move(tree), interruptions);
}

}  // namespace

Result<OwnedRef> parse_impl(std::string_view body, bool build_json) {
  CallMemory call_memory(python_memory());
  MemoryResource* memory = &call_memory;
  Interruptions interruptions(check_signals);
  OwnedRef nested;
  OwnedRef grouped;
  {
    // Holds the strs that long texts are decoded into, which `grouped`
    // takes, until the map and the tree that point into them are gone.
    StrLender lender(memory);
    const GroupedMap map = group_pairs(body, memory, interruptions, str_hash_function(), &lender);
    Result<OwnedRef> grouped_result = to_python(map, interruptions);
    if (!grouped_result.ok()) return std::move(grouped_result.error());
    grouped = std::move(grouped_result.value());
    if (build_json) {
      Result<OwnedRef> nested_result = make_nested_dict(map, interruptions);
      if (!nested_result.ok()) return std::move(nested_result.error());
      nested = std::move(nested_result.value());
    } else {
      nested = OwnedRef::borrow(Py_None);
    }
  }
  OwnedRef tuple = created(PyTuple_New(2));
  PyTuple_SET_ITEM(tuple.get(), 0, grouped.release());
  PyTuple_SET_ITEM(tuple.get(), 1, nested.release());
  return tuple;
}

}  // namespace quillform
