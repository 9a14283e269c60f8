#pragma once
// A command runner in place of the shell for the lifetime of the object: it
// records every command and answers with the test's steering, so component
// code that runs tools can be tested without a shell or the vendor's tools.

#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "component/CommandRunner.h"

class FakeCommands : public CommandRunner {
 public:
  FakeCommands() : previous(SetCommandRunner(this)) {}
  ~FakeCommands() override { SetCommandRunner(previous); }
  FakeCommands(const FakeCommands&) = delete;
  FakeCommands& operator=(const FakeCommands&) = delete;

  // A wait status as `system` returns it for a shell that exited with
  // `code`, or that was killed by `signal`.
  static int Exited(int code) { return W_EXITCODE(code, 0); }
  static int Killed(int signal) { return W_EXITCODE(0, signal); }

  // Steering: the status of a `System` command (an exit of 0 when not
  // listed) and the output of a `Capture` command (empty when not listed).
  std::map<std::string, int> statuses;
  std::map<std::string, std::string> outputs;
  bool start_fails = false;  // no command can be started

  // Every command, in order.
  std::vector<std::string> commands;

  int System(const std::string& command) override {
    commands.push_back(command);
    if (start_fails) return -1;
    const auto found = statuses.find(command);
    return found == statuses.end() ? Exited(0) : found->second;
  }

  bool Capture(const std::string& command, std::string* output) override {
    commands.push_back(command);
    if (start_fails) return false;
    const auto found = outputs.find(command);
    if (found != outputs.end()) *output = found->second;
    return true;
  }

 private:
  CommandRunner* previous;
};
