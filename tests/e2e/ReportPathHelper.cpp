// A helper of the report tests, run on the simulated machine:
//
//   report-path-helper exchange A B STOP
//     exchanges the names A and B (renameat2 with RENAME_EXCHANGE) over and
//     over until the file STOP exists (at most two minutes, so that nothing
//     outlives a broken test for long), then prints how many exchanges it
//     made. Run as another user, it is the attacker who swaps a directory of
//     the report's path for a link.
//
//   report-path-helper toggle-link FILE NAME STOP
//     gives FILE the second name NAME and takes it away again, over and over
//     until the file STOP exists (at most two minutes), then prints how many
//     times it did. The attacker who may add and remove names in a shared
//     directory, making the report's name a second name of somebody's file
//     only for the instants the save checks it.
//
//   report-path-helper term-at-change DIR DELAY_US PROGRAM [ARGS...]
//     runs PROGRAM and sends it SIGTERM DELAY_US microseconds after the
//     first change in DIR (a name created, written, moved or removed), so
//     that the signal lands in the middle of a save into DIR, and prints
//     "TERM" when it sent it. PROGRAM's output goes to /dev/null. Exits with
//     PROGRAM's status, 128 plus the signal's number when a signal ended it.
//
//   report-path-helper socket PATH
//     binds a Unix socket at PATH and exits, leaving the socket's name.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Exchange(const char* a, const char* b, const char* stop) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  long exchanges = 0;
  while (access(stop, F_OK) != 0 && std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 1000; ++i) {
      if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0) ++exchanges;
    }
  }
  std::printf("%ld\n", exchanges);
  return exchanges > 0 ? 0 : 1;
}

int ToggleLink(const char* file, const char* name, const char* stop) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  long toggles = 0;
  while (access(stop, F_OK) != 0 && std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 1000; ++i) {
      // Whatever the save created at the name meanwhile goes too.
      if (link(file, name) == 0) ++toggles;
      unlink(name);
    }
  }
  std::printf("%ld\n", toggles);
  return toggles > 0 ? 0 : 1;
}

int StatusOf(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int TermAtChange(const char* dir, long delay_us, char** program) {
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 ||
      inotify_add_watch(watch, dir,
                        IN_CREATE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE) < 0) {
    std::perror(dir);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    execv(program[0], program);
    _exit(127);
  }
  int status = 0;
  for (;;) {
    struct pollfd ready = {watch, POLLIN, 0};
    if (poll(&ready, 1, 5) > 0) {
      if (delay_us > 0) usleep(static_cast<useconds_t>(delay_us));
      kill(child, SIGTERM);
      std::printf("TERM\n");
      break;
    }
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return StatusOf(status);
  }
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return StatusOf(status);
}

int Socket(const char* path) {
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return 2;
  std::strcpy(address.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "exchange") == 0)
    return Exchange(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "toggle-link") == 0)
    return ToggleLink(argv[2], argv[3], argv[4]);
  if (argc >= 5 && std::strcmp(argv[1], "term-at-change") == 0) {
    return TermAtChange(argv[2], std::atol(argv[3]), argv + 4);
  }
  if (argc == 3 && std::strcmp(argv[1], "socket") == 0) return Socket(argv[2]);
  std::fprintf(stderr,
               "usage: report-path-helper exchange A B STOP\n"
               "       report-path-helper toggle-link FILE NAME STOP\n"
               "       report-path-helper term-at-change DIR DELAY_US PROGRAM [ARGS...]\n"
               "       report-path-helper socket PATH\n");
  return 2;
}
