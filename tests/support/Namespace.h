#pragma once
// Test isolation from the machine: the component writes fixed paths (its
// log under /var), so tests that run component code in-process first move
// the test process onto a simulated machine (MachineMain.cpp) or into a
// private mount namespace with its own empty /var (the fuzz targets). Needs
// root; CI has it.

#include <string>

namespace testsupport {

// Enters a private mount namespace and mounts an empty tmpfs over /var.
// Must run before any thread starts. False with a reason when not possible.
bool EnterPrivateVar(std::string* why);

// Takes the simulated machine this process runs on (sim/machines/machine.sh
// sets FCHBA_MACHINE) as its private /var, once it has checked that /var
// really is the machine's. False with a reason when not.
bool AdoptMachine(std::string* why);

// True after EnterPrivateVar or AdoptMachine succeeded in this process.
bool HavePrivateVar();

// Whether a missing facility must fail rather than skip (CI=true).
bool RunningInCi();

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// A fresh directory under /tmp, removed with everything in it when the
// object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

// Changes the working directory for the lifetime of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();

 private:
  std::string previous_;
};

}  // namespace testsupport

// Skips the current test when the private /var is missing (outside CI).
#define REQUIRE_PRIVATE_VAR()                                              \
  do {                                                                     \
    if (!::testsupport::HavePrivateVar()) {                                \
      if (::testsupport::RunningInCi())                                    \
        FAIL() << "CI must run this test: no private mount namespace";     \
      GTEST_SKIP() << "needs root for a private mount namespace over /var"; \
    }                                                                      \
  } while (0)
