/*
 * Keeps test processes away from the host's /var and supplies small file helpers. EnterPrivateVar
 * and AdoptMachine each set one process-wide flag on success. HavePrivateVar reports that flag to
 * REQUIRE_PRIVATE_VAR, and nothing clears it. TempDir and ScopedChdir tie a scratch directory and
 * a working-directory change to an object's lifetime.
 */
#include "tests/support/Namespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/machines/OnMachine.h"

namespace testsupport {

namespace {
bool g_private_var = false;
}

bool EnterPrivateVar(std::string* why) {
  if (unshare(CLONE_NEWNS) != 0) {
    *why = std::string("unshare: ") + std::strerror(errno);
    return false;
  }
  // Making every mount below / private first keeps the tmpfs mounted next from propagating back
  // into the host's shared mount tree.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = std::string("make / private: ") + std::strerror(errno);
    return false;
  }
  if (mount("tmpfs", "/var", "tmpfs", 0, "mode=0755") != 0) {
    *why = std::string("tmpfs on /var: ") + std::strerror(errno);
    return false;
  }
  g_private_var = true;
  return true;
}

bool AdoptMachine(std::string* why) {
  if (std::getenv("FCHBA_MACHINE") == nullptr) {
    const char* unavailable = std::getenv("FCHBA_MACHINE_UNAVAILABLE");
    *why = unavailable != nullptr ? unavailable : "not on a simulated machine";
    return false;
  }
  // The variable only says a machine was meant; OnSimulatedMachine decides whether this process
  // really is on it.
  if (!simmachine::OnSimulatedMachine(why)) return false;
  g_private_var = true;
  return true;
}

bool HavePrivateVar() { return g_private_var; }

bool RunningInCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

TempDir::TempDir() {
  char templ[] = "/tmp/fchba-test-XXXXXX";
  const char* made = mkdtemp(templ);
  // When mkdtemp fails the path falls back to /tmp itself, which the destructor recognises and
  // leaves in place.
  path_ = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() {
  if (path_ != "/tmp") {
    const std::string command = "rm -rf '" + path_ + "'";
    (void)std::system(command.c_str());
  }
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) != nullptr) previous_ = buffer;
  // Clearing previous_ on a failed chdir makes the destructor leave the working directory alone.
  if (chdir(dir.c_str()) != 0) previous_.clear();
}

ScopedChdir::~ScopedChdir() {
  if (!previous_.empty()) (void)chdir(previous_.c_str());
}

}  // namespace testsupport
