// The two ways a routine of ours leaves early: EQvlError carries a message shown to the user as
// it is; Abort is a cancel that callers pass on or swallow, never shown as an error.
#pragma once

#include <exception>
#include <stdexcept>

namespace qvl {

class EQvlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Abort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace qvl
