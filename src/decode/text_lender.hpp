#pragma once
// Room for a long decoded text, lent by whoever is to hold the text once it
// is decoded, so that its bytes are written once, where they will stay. The
// module lends the storage of a str made for ASCII: a text that turns out to
// be ASCII becomes that str, and any other text leaves its decoded bytes
// there for the conversion to read. Without a lender (native tests,
// fuzzers) every text goes to the TextStore.
//
// A lender deals with one room at a time: the decoder asks for a room,
// writes into it, and then settles it or gives it back before it asks for
// the next. Rooms it neither settles nor gives back stay the lender's, and
// their bytes stay where they are, until the lender goes.

#include <cstddef>

namespace quillform {

class TextLender {
 public:
  TextLender() = default;
  TextLender(const TextLender&) = delete;
  TextLender& operator=(const TextLender&) = delete;

  // Room for `size` bytes, or null when the lender cannot make it (the text
  // then goes to the store).
  virtual char* lend(std::size_t size) = 0;
  // The room lent last holds `used` bytes of ASCII at its start, which are
  // now its whole text. Returns where they lie afterwards (the room may have
  // moved), or null when the room could not be cut to them: the bytes then
  // stay where they were, as any other text's.
  virtual const char* settle_ascii(std::size_t used) = 0;
  // The room lent last is not needed any more; its bytes are not read again.
  virtual void give_back() = 0;

 protected:
  ~TextLender() = default;
};

}  // namespace quillform
