#pragma once
// The one way the component reaches the shell for the commands it runs
// (tool inventories, "chmod", "unzip", flash runs): RunCommand and the tool
// runner go through the runner in use, which is the POSIX shell unless a
// test has put its own in place. A test that replaces it can check the
// commands and steer their results without a shell or the vendor's tools.

#include <string>

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;

  // As the C library's `system`: the wait status of the shell that ran
  // `command`, -1 when no shell could be started.
  virtual int System(const std::string& command) = 0;

  // As `popen` in read mode: everything `command` wrote on its standard
  // output, every byte kept; false when the command could not be started.
  // The command's exit status is not examined.
  virtual bool Capture(const std::string& command, std::string* output) = 0;
};

// The runner in use.
CommandRunner& Commands();

// Puts `runner` (not owned; it must outlive its use) in place of the shell,
// or the shell back for nullptr. Returns the runner that was in use, so a
// caller can restore it.
CommandRunner* SetCommandRunner(CommandRunner* runner);
