#include "component/ComponentMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "component/CLog.h"
#include "component/TextHelpers.h"

const char* const kOutOfMemoryMessage = "ERROR! : Out of memory\n";
const char* const kUnexpectedFailureMessage = "ERROR! : Unexpected failure\n";

void LogRunEndingFailure(const char* line, bool echo) noexcept {
  // The console through stdio, behind whatever the run left in its buffer
  // (std::cout shares it); stdio falls back to unbuffered output when it
  // cannot allocate.
  if (echo) std::fputs(line, stdout);
  const int fd = open(kLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  bool logged = false;
  if (fd >= 0) {
    logged = WriteAll(fd, line, std::strlen(line));
    logged = close(fd) == 0 && logged;
  }
  if (!logged) {
    std::fputs(kLogWriteError, stdout);
    std::fputs("\n", stdout);
  }
  std::fflush(stdout);
}
