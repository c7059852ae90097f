#pragma once
// An internal failure: a fault after which a call cannot go on, such as an
// object the interpreter did not create. It is thrown, unwinds to the entry
// point releasing everything on its way, and is raised there as the module's
// internal-failure exception.

#include <stdexcept>
#include <string>

namespace quillform {

class InternalFailure : public std::runtime_error {
 public:
  explicit InternalFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quillform
