// The regex benchmark: the system's own engine beside std::regex, PCRE2's
// interpreter and RE2, on the patterns and lines of bench_workloads.h. RE2
// runs the narrow workloads whose patterns it accepts (see engine_re2.h).
//
// Three kinds of measurement, each named "<kind>/<workload>/<lines>/<engine>":
// - compile: turn the pattern text into a compiled pattern ready to match
//   (with its matcher or match data), throwing the previous one away;
// - match: one whole-line match of an already compiled pattern per iteration,
//   cycling through the workload's hit lines or its miss lines, so the time
//   per iteration is the time per line;
// - oneshot: compile, match once and discard, per version part, as the
//   version comparison's static match does;
// - perline: one line in the vendor components' form: compile, create a
//   matcher on the line, match the whole line, read the groups, delete;
// - newmatcher: the same with the pattern compiled once: a new matcher (or
//   match data, or submatch array) per line, a whole-line match, delete;
// - findall: every match in a 1 MiB text of tool output, with a pattern
//   compiled once;
// - findfirst: the first match over a text on which plain backtracking
//   takes exponential or quadratic time. std::regex is not run there: its
//   backtracking does not end within any sensible time on these texts.
//
// A pattern RE2 refuses is reported once on standard error and gets no RE2
// row; that is not a disagreement.
//
// Before measuring, every engine matches every line once and the results
// (match or not, and each group's text) are compared; a disagreement is
// reported on standard error and makes the run exit with status 1, because
// the engines would then not be doing the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/bench_workloads.h"
#include "bench/engine_fchba.h"
#include "bench/engine_pcre2.h"
#include "bench/engine_re2.h"
#include "bench/engine_std.h"

namespace regexbench {
namespace {

// Groups compared by the agreement check: the Emulex line pattern has seven.
constexpr int kGroupsChecked = 8;

// Printable form of a line for reports: bytes outside ASCII become "?".
template <typename Char>
std::string printable(const std::basic_string<Char>& text) {
  std::string out;
  for (Char c : text) {
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  return out;
}

// Matches every line of the workload with Engine and with the reference
// engine (PCRE2) and reports each difference; returns how many there were.
template <typename Engine, typename Char>
int disagreementsWithReference(const Workload<Char>& workload) {
  Engine engine;
  Pcre2Engine<Char> reference;
  if (!engine.compile(workload.pattern, workload.dotAll) ||
      !reference.compile(workload.pattern, workload.dotAll)) {
    std::fprintf(stderr, "%s: %s or %s does not compile the pattern\n", workload.name.c_str(),
                 Engine::kName, Pcre2Engine<Char>::kName);
    return 1;
  }
  int disagreements = 0;
  auto check = [&](const std::basic_string<Char>& line, bool expected) {
    bool matched = engine.matchWhole(line);
    bool referenceMatched = reference.matchWhole(line);
    bool same = matched == expected && referenceMatched == expected;
    for (int g = 0; same && matched && g < kGroupsChecked; ++g) {
      same = engine.group(g, line) == reference.group(g, line);
    }
    if (!same) {
      ++disagreements;
      std::fprintf(stderr, "%s: %s and %s disagree (expected %s) on \"%s\"\n",
                   workload.name.c_str(), Engine::kName, Pcre2Engine<Char>::kName,
                   expected ? "a match" : "no match", printable(line).c_str());
    }
  };
  for (const auto& line : workload.hits) {
    check(line, true);
  }
  for (const auto& line : workload.misses) {
    check(line, false);
  }
  return disagreements;
}

// Whether RE2 accepts the pattern; a refusal is reported, once per call.
bool re2Accepts(const std::string& name, const std::string& pattern, bool dotAll) {
  const std::string refusal = Re2Engine::refusal(pattern, dotAll);
  if (refusal.empty()) return true;
  std::fprintf(stderr, "%s: RE2 refuses the pattern (%s); it has no RE2 row\n", name.c_str(),
               refusal.c_str());
  return false;
}

template <typename Char>
int disagreements(const std::vector<Workload<Char>>& workloads) {
  int count = 0;
  for (const auto& workload : workloads) {
    count += disagreementsWithReference<FchbaEngine<Char>>(workload);
    count += disagreementsWithReference<StdEngine<Char>>(workload);
    if constexpr (std::is_same<Char, char>::value) {
      if (re2Accepts(workload.name, workload.pattern, workload.dotAll)) {
        count += disagreementsWithReference<Re2Engine>(workload);
      }
    }
  }
  return count;
}

// Searches every engine runs over the same text: the count of matches and
// the sum of their starts (find-all), or the first match (find-first), are
// compared with PCRE2's. A find-first result that differs is reported but is
// not counted as a disagreement: those rows measure whether an engine gets
// to the answer at all, and the table says so.
template <typename Engine>
bool searchAgrees(const SearchWorkload& workload, bool findFirst) {
  Engine engine;
  Pcre2Engine<char> reference;
  if (!engine.compile(workload.pattern, false) || !reference.compile(workload.pattern, false)) {
    std::fprintf(stderr, "%s: %s or PCRE2 does not compile the pattern\n", workload.name.c_str(),
                 Engine::kName);
    return false;
  }
  engine.setSearchText(workload.text);
  reference.setSearchText(workload.text);
  if (findFirst) {
    int start = -1, end = -1, referenceStart = -1, referenceEnd = -1;
    const bool found = engine.findFirst(&start, &end);
    const bool referenceFound = reference.findFirst(&referenceStart, &referenceEnd);
    if (found != referenceFound || start != referenceStart || end != referenceEnd) {
      std::fprintf(stderr, "findfirst/%s: %s gives %s [%d, %d), PCRE2 %s [%d, %d)\n",
                   workload.name.c_str(), Engine::kName, found ? "a match" : "no match", start, end,
                   referenceFound ? "a match" : "no match", referenceStart, referenceEnd);
    }
    return true;
  }
  std::size_t sum = 0, referenceSum = 0;
  const std::size_t count = engine.findAll(&sum);
  const std::size_t referenceCount = reference.findAll(&referenceSum);
  if (count != referenceCount || sum != referenceSum) {
    std::fprintf(stderr, "findall/%s: %s finds %zu matches, PCRE2 %zu\n", workload.name.c_str(),
                 Engine::kName, count, referenceCount);
    return false;
  }
  return true;
}

int searchDisagreements() {
  int count = 0;
  for (const auto& workload : findAllWorkloads()) {
    count += searchAgrees<FchbaEngine<char>>(workload, false) ? 0 : 1;
    count += searchAgrees<StdEngine<char>>(workload, false) ? 0 : 1;
    if (re2Accepts("findall/" + workload.name, workload.pattern, false)) {
      count += searchAgrees<Re2Engine>(workload, false) ? 0 : 1;
    }
  }
  for (const auto& workload : findFirstWorkloads()) {
    count += searchAgrees<FchbaEngine<char>>(workload, true) ? 0 : 1;
    if (re2Accepts("findfirst/" + workload.name + "/" + workload.size, workload.pattern, false)) {
      count += searchAgrees<Re2Engine>(workload, true) ? 0 : 1;
    }
  }
  return count;
}

template <typename Engine>
std::string benchmarkName(const std::string& kind, const std::string& workload,
                          const std::string& lines) {
  return kind + "/" + workload + "/" + lines + "/" + Engine::kName;
}

template <typename Engine, typename Char>
void registerCompile(const Workload<Char>& workload) {
  benchmark::RegisterBenchmark(
      benchmarkName<Engine>("compile", workload.name, "pattern").c_str(),
      [&workload](benchmark::State& state) {
        Engine engine;
        for (auto _ : state) {
          bool compiled = engine.compile(workload.pattern, workload.dotAll);
          benchmark::DoNotOptimize(compiled);
        }
      });
}

// Whole-line matches of a pattern compiled once, cycling through the lines:
// by one matcher made with the pattern ("match"), or by a new one per line
// ("newmatcher").
template <typename Engine, typename Char>
void registerMatch(const Workload<Char>& workload, const std::string& linesName,
                   const std::vector<std::basic_string<Char>>& lines, bool newMatcher = false) {
  benchmark::RegisterBenchmark(
      benchmarkName<Engine>(newMatcher ? "newmatcher" : "match", workload.name, linesName).c_str(),
      [&workload, &lines, newMatcher](benchmark::State& state) {
        Engine engine;
        if (!engine.compile(workload.pattern, workload.dotAll)) {
          state.SkipWithError("the pattern does not compile");
          return;
        }
        size_t next = 0;
        for (auto _ : state) {
          bool matched =
              newMatcher ? engine.matchNewMatcher(lines[next]) : engine.matchWhole(lines[next]);
          benchmark::DoNotOptimize(matched);
          next = next + 1 == lines.size() ? 0 : next + 1;
        }
        state.SetItemsProcessed(state.iterations());
      });
}

template <typename Engine, typename Char>
void registerOneShot(const Workload<Char>& workload,
                     const std::vector<std::basic_string<Char>>& texts) {
  benchmark::RegisterBenchmark(
      benchmarkName<Engine>("oneshot", workload.name, "mixed").c_str(),
      [&workload, &texts](benchmark::State& state) {
        size_t next = 0;
        for (auto _ : state) {
          bool matched = Engine::matchOnce(workload.pattern, texts[next]);
          benchmark::DoNotOptimize(matched);
          next = next + 1 == texts.size() ? 0 : next + 1;
        }
        state.SetItemsProcessed(state.iterations());
      });
}

template <typename Engine, typename Char>
void registerPerLine(const Workload<Char>& workload, const std::string& linesName,
                     const std::vector<std::basic_string<Char>>& lines) {
  benchmark::RegisterBenchmark(
      benchmarkName<Engine>("perline", workload.name, linesName).c_str(),
      [&workload, &lines](benchmark::State& state) {
        size_t next = 0;
        for (auto _ : state) {
          std::size_t read = Engine::perLine(workload.pattern, workload.dotAll, lines[next]);
          benchmark::DoNotOptimize(read);
          next = next + 1 == lines.size() ? 0 : next + 1;
        }
        state.SetItemsProcessed(state.iterations());
      });
}

// Compiles the workload's pattern and hands the engine its text; false,
// with the benchmark skipped, when the pattern does not compile.
template <typename Engine>
bool prepareSearch(Engine& engine, const SearchWorkload& workload, benchmark::State& state) {
  if (!engine.compile(workload.pattern, false)) {
    state.SkipWithError("the pattern does not compile");
    return false;
  }
  engine.setSearchText(workload.text);
  return true;
}

template <typename Engine, typename Char>
void registerFindAll(const SearchWorkload& workload) {
  benchmark::RegisterBenchmark(
      benchmarkName<Engine>("findall", workload.name, "1MiB").c_str(),
      [&workload](benchmark::State& state) {
        Engine engine;
        if (!prepareSearch(engine, workload, state)) return;
        std::size_t matches = 0;
        for (auto _ : state) {
          std::size_t startSum = 0;
          matches = engine.findAll(&startSum);
          benchmark::DoNotOptimize(startSum);
        }
        state.SetLabel(std::to_string(matches) + " matches");
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * workload.text.size()));
      });
}

template <typename Engine, typename Char>
void registerFindFirst(const SearchWorkload& workload) {
  benchmark::RegisterBenchmark(
      benchmarkName<Engine>("findfirst", workload.name, workload.size).c_str(),
      [&workload](benchmark::State& state) {
        Engine engine;
        if (!prepareSearch(engine, workload, state)) return;
        bool found = false;
        int start = -1, end = -1;
        for (auto _ : state) {
          found = engine.findFirst(&start, &end);
          benchmark::DoNotOptimize(found);
        }
        // No comma in a label: the table script splits the CSV output at commas.
        state.SetLabel(found ? "[" + std::to_string(start) + " " + std::to_string(end) + ")"
                             : std::string("no match"));
      });
}

// Registers one kind of measurement for every engine, side by side: RE2 too
// where `re2` says that it runs the workload, which it can over narrow text
// only (in a template the branch for wide text is never instantiated).
#define FOR_EACH_ENGINE(Char, re2, registrar, ...)      \
  do {                                                  \
    registrar<FchbaEngine<Char>, Char>(__VA_ARGS__);    \
    registrar<StdEngine<Char>, Char>(__VA_ARGS__);      \
    registrar<Pcre2Engine<Char>, Char>(__VA_ARGS__);    \
    if constexpr (std::is_same<Char, char>::value) {    \
      if (re2) registrar<Re2Engine, Char>(__VA_ARGS__); \
    }                                                   \
  } while (false)

template <typename Char>
void registerLineWorkloads(const std::vector<Workload<Char>>& workloads) {
  for (const auto& workload : workloads) {
    bool re2 = false;
    if constexpr (std::is_same<Char, char>::value) {
      re2 = Re2Engine::refusal(workload.pattern, workload.dotAll).empty();
    }
    FOR_EACH_ENGINE(Char, re2, registerCompile, workload);
    FOR_EACH_ENGINE(Char, re2, registerMatch, workload, "hit", workload.hits);
    FOR_EACH_ENGINE(Char, re2, registerMatch, workload, "miss", workload.misses);
    FOR_EACH_ENGINE(Char, re2, registerPerLine, workload, "hit", workload.hits);
    FOR_EACH_ENGINE(Char, re2, registerPerLine, workload, "miss", workload.misses);
  }
}

void registerNewMatcherWorkloads() {
  for (const auto& workload : newMatcherWorkloads()) {
    const bool re2 = Re2Engine::refusal(workload.pattern, workload.dotAll).empty();
    FOR_EACH_ENGINE(char, re2, registerMatch, workload, "miss", workload.misses, true);
  }
}

void registerSearchWorkloads() {
  for (const auto& workload : findAllWorkloads()) {
    const bool re2 = Re2Engine::refusal(workload.pattern, false).empty();
    FOR_EACH_ENGINE(char, re2, registerFindAll, workload);
  }
  for (const auto& workload : findFirstWorkloads()) {
    registerFindFirst<FchbaEngine<char>, char>(workload);
    registerFindFirst<Pcre2Engine<char>, char>(workload);
    if (Re2Engine::refusal(workload.pattern, false).empty()) {
      registerFindFirst<Re2Engine, char>(workload);
    }
  }
}

// The version comparison's one-shot digit test over the version parts.
template <typename Char>
void registerOneShots(const Workload<Char>& workload,
                      const std::vector<std::basic_string<Char>>& texts) {
  FOR_EACH_ENGINE(Char, false, registerOneShot, workload, texts);
}

// The version parts the one-shot match runs over: hits and misses in turn.
template <typename Char>
std::vector<std::basic_string<Char>> mixedTexts(const Workload<Char>& workload) {
  std::vector<std::basic_string<Char>> texts;
  size_t count = std::max(workload.hits.size(), workload.misses.size());
  for (size_t i = 0; i < count; ++i) {
    if (i < workload.hits.size()) {
      texts.push_back(workload.hits[i]);
    }
    if (i < workload.misses.size()) {
      texts.push_back(workload.misses[i]);
    }
  }
  return texts;
}

}  // namespace
}  // namespace regexbench

int main(int argc, char** argv) {
  using namespace regexbench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  int differences = disagreements(narrowWorkloads()) + disagreements(wideWorkloads()) +
                    disagreements(newMatcherWorkloads()) + searchDisagreements();
  if (differences != 0) {
    std::fprintf(stderr, "WARNING: %d disagreements between the engines; see above\n",
                 differences);
  }

  registerLineWorkloads(narrowWorkloads());
  registerLineWorkloads(wideWorkloads());
  registerNewMatcherWorkloads();
  registerSearchWorkloads();
  // The version comparison's one-shot digit test (the first wide workload).
  // Outlives the benchmarks, which hold references into it.
  static const std::vector<std::wstring> oneShotTexts = mixedTexts(wideWorkloads().front());
  registerOneShots(wideWorkloads().front(), oneShotTexts);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return differences == 0 ? 0 : 1;
}
