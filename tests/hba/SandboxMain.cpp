// Entry point of the HBA access library's tests: unless already inside a
// simulated machine, the test program runs itself again on the empty machine
// of sim/machines ("bare", through machine.sh run), so that ctest, a
// debugger or a plain run all get the same isolation. Listing the tests
// needs no machine. Without root or unshare the tests run where they are
// with FCHBA_SANDBOX_UNAVAILABLE set, and those that need the machine skip.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool OnlyListing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
  }
  return false;
}

std::string OwnExecutable() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  path[length] = '\0';
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  const bool inside = std::getenv("FCHBA_MACHINE") != nullptr ||
                      std::getenv("FCHBA_SANDBOX_UNAVAILABLE") != nullptr;
  if (!inside && !OnlyListing(argc, argv)) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) {
      setenv("FCHBA_SANDBOX_UNAVAILABLE", "needs root and unshare for a private mount namespace",
             1);
    } else {
      std::string shell = "/bin/sh";
      std::string script = std::string(FCHBA_MACHINES) + "/machine.sh";
      std::string run = "run";
      std::string scenario = "bare";
      std::string self = OwnExecutable();
      std::vector<char*> arguments = {&shell[0], &script[0], &run[0], &scenario[0], &self[0]};
      for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
      arguments.push_back(nullptr);
      execv(shell.c_str(), arguments.data());
      // Not reached unless sh is missing; the tests then refuse to run.
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
