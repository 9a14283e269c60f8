#pragma once
// The first base of a test's component class. Its constructor runs before
// the component's log would create /var/zelt and throws in a process that
// has no private /var, so that a test which forgot REQUIRE_PRIVATE_VAR()
// fails (gtest reports the exception) instead of writing to the machine's
// /var.

#include <stdexcept>

#include "tests/support/Namespace.h"

struct PrivateVarOnly {
  PrivateVarOnly() {
    if (!testsupport::HavePrivateVar()) {
      throw std::logic_error("a component built outside the private /var");
    }
  }
};
