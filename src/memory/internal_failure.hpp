#pragma once
// An internal failure: a fault of the module after which a call cannot go
// on, such as a broken invariant or an object the interpreter did not create
// without saying why. It is thrown, unwinds to the entry point releasing
// everything on its way, and is raised there as the module's
// internal-failure exception.

#include <stdexcept>
#include <string>

namespace quillform {

class InternalFailure : public std::runtime_error {
 public:
  explicit InternalFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quillform
