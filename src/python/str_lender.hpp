#pragma once
// The module's lender of room for long decoded texts: each room is the
// storage of a new str made for ASCII, which the lender holds until the
// call ends. A text that turns out to be ASCII makes its room the str
// itself, cut to the text's length, and the conversion of that Text hands
// out a new reference to it (the nested tuple, which reads the text's bytes
// only, makes a str of its own). Any other text only leaves its decoded
// bytes in the room. A str the interpreter cannot make or cut is no error:
// the text goes where it would have gone without a lender.

#include <cstddef>

#include "decode/text_lender.hpp"
#include "memory/memory_resource.hpp"
#include "python/owned_ref.hpp"

namespace quillform {

class StrLender final : public TextLender {
 public:
  // The list of lent strs grows in `memory`, which must outlive the lender.
  explicit StrLender(MemoryResource* memory) : strs_(memory) {}

  char* lend(std::size_t size) override;
  const char* settle_ascii(std::size_t used) override;
  void give_back() override;

 private:
  ResourceVector<OwnedRef> strs_;
};

// The str whose characters start at `characters`, the text of a settled
// room. A str made for ASCII is compact: its characters follow its header.
inline PyObject* lent_str(const char* characters) {
  return reinterpret_cast<PyObject*>(reinterpret_cast<PyASCIIObject*>(const_cast<char*>(characters)) - 1);
}

}  // namespace quillform
