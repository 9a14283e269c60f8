/*
 * Sets a fuzz target apart from the machine's /var and writes its input files, ending the process
 * whenever a step fails. EnterSandbox must come first, so that every later file path lands on the
 * private tmpfs.
 */
#include "fuzz/FuzzSandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/Namespace.h"

namespace fuzzsupport {

const char* const kWorkDirectory = "/var/fchba_fuzz";

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::abort();
}

void EnterSandbox() {
  std::string why;
  if (!testsupport::EnterPrivateVar(&why)) {
    std::fprintf(stderr, "fuzz target: cannot isolate /var (needs root): %s\n", why.c_str());
    std::exit(EXIT_FAILURE);
  }
  // mkdir fails on a directory that already exists, so this succeeds only once per fresh private
  // /var.
  if (mkdir(kWorkDirectory, 0755) != 0 || chdir(kWorkDirectory) != 0) {
    std::fprintf(stderr, "fuzz target: cannot enter %s: %s\n", kWorkDirectory,
                 std::strerror(errno));
    std::exit(EXIT_FAILURE);
  }
}

void WriteFileOrDie(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("cannot create an input file");
  // An empty input skips fwrite but still leaves an emptied file; the file is closed before a
  // short write is reported.
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) Fail("cannot write an input file");
}

}  // namespace fuzzsupport
