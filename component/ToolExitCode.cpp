/*
 * Turns the status that system returns into one tool exit code.
 */
#include "component/ToolExitCode.h"

#include <sys/wait.h>

int ToolExitCode(int status) {
  if (status == -1) return kToolExitNoShell;
  if (WIFSIGNALED(status)) return kToolExitSignalBase + WTERMSIG(status);
  return WEXITSTATUS(status);
}
