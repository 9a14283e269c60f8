// Regex probe: one match operation of the narrow engine in a process of its
// own, with its answer, its processor time and the process's peak memory.
// The limits the README states (how long a text a deep recursion answers,
// how long a search the memo covers may take) are measured with it, on the
// build the README's commands make.
//
//   regex_probe matches|find PATTERN UNIT COUNT [SUFFIX]
//
// The text is UNIT repeated COUNT times, then SUFFIX. "matches" runs a
// whole-text match, "find" one find from the start. Prints one line:
//
//   matched=0|1 exhausted=0|1 cpu_s=S peak_kib=K
//
// (peak: the kernel's ru_maxrss of this process) and exits 0 when the
// operation answered truly, 1 when it reached a bound (exhausted()), 2 on a
// usage error or a pattern that does not compile.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "regex/Pattern.h"

namespace {

double cpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::fprintf(stderr, "usage: regex_probe matches|find PATTERN UNIT COUNT [SUFFIX]\n");
    return 2;
  }
  const bool whole = std::strcmp(argv[1], "matches") == 0;
  if (!whole && std::strcmp(argv[1], "find") != 0) {
    std::fprintf(stderr, "regex_probe: unknown operation %s\n", argv[1]);
    return 2;
  }
  const long count = std::strtol(argv[4], nullptr, 10);
  if (count < 0) return 2;
  const std::string unit = argv[3];
  std::string text;
  text.reserve(unit.size() * static_cast<std::size_t>(count) + 64);
  for (long i = 0; i < count; ++i) text += unit;
  if (argc == 6) text += argv[5];

  std::unique_ptr<Pattern> pattern(Pattern::compile(argv[2], 0));
  if (!pattern) return 2;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  std::unique_ptr<Matcher> matcher(pattern->createMatcher(text));
  const bool matched = whole ? matcher->matches() : matcher->findFirst();
  const bool exhausted = matcher->exhausted();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  std::printf("matched=%d exhausted=%d cpu_s=%.2f peak_kib=%ld\n", matched ? 1 : 0,
              exhausted ? 1 : 0, cpuSeconds(after) - cpuSeconds(before), after.ru_maxrss);
  return exhausted ? 1 : 0;
}
