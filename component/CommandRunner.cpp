#include "component/CommandRunner.h"

#include <cstdio>
#include <cstdlib>

namespace {

class ShellRunner : public CommandRunner {
 public:
  int System(const std::string& command) override { return std::system(command.c_str()); }

  bool Capture(const std::string& command, std::string* output) override {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    // Read with fread, not a line reader, so that NUL bytes in the output do
    // not cut the rest of a piece away.
    constexpr size_t kReadChunk = 4096;
    char buffer[kReadChunk];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    (void)pclose(pipe);
    return true;
  }
};

ShellRunner g_shell;
CommandRunner* g_runner = &g_shell;

}  // namespace

CommandRunner& Commands() { return *g_runner; }

CommandRunner* SetCommandRunner(CommandRunner* runner) {
  CommandRunner* previous = g_runner;
  g_runner = runner != nullptr ? runner : &g_shell;
  return previous;
}
