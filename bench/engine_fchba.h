// The system's own regex engine as a benchmark engine, in both twins:
// `Pattern`/`Matcher` over narrow text, `UPattern`/`UMatcher` over wide text.
//
// A compiled pattern comes with one matcher made by `createMatcher`; each
// match hands the line to that matcher with `setText` and asks for a
// whole-text match, so no matcher is allocated per line and the records the
// groups are read from stay those of the last match.
#ifndef FCHBA_BENCH_ENGINE_FCHBA_H
#define FCHBA_BENCH_ENGINE_FCHBA_H

#include <cstddef>
#include <string>

#include "regex/Pattern.h"
#include "regex/UPattern.h"

namespace regexbench {

// The pattern and matcher classes of the twin over one character type.
template <typename Char>
struct FchbaTwin;

template <>
struct FchbaTwin<char> {
  using PatternType = Pattern;
  using MatcherType = Matcher;
};

template <>
struct FchbaTwin<wchar_t> {
  using PatternType = UPattern;
  using MatcherType = UMatcher;
};

template <typename Char>
class FchbaEngine {
  using PatternType = typename FchbaTwin<Char>::PatternType;
  using MatcherType = typename FchbaTwin<Char>::MatcherType;

 public:
  using String = std::basic_string<Char>;
  static constexpr const char* kName = "fchba";

  FchbaEngine() = default;
  FchbaEngine(const FchbaEngine&) = delete;
  FchbaEngine& operator=(const FchbaEngine&) = delete;
  ~FchbaEngine() { release(); }

  bool compile(const String& pattern, bool dotAll) {
    release();
    pattern_ = PatternType::compile(pattern, dotAll ? PatternType::DotAll : 0);
    if (pattern_ == nullptr) {
      return false;
    }
    matcher_ = pattern_->createMatcher(String());
    return true;
  }

  bool matchWhole(const String& line) {
    matcher_->setText(line);
    return matcher_->matches();
  }

  // A whole-line match in the vendor components' form, with the pattern
  // compiled once: a new matcher on the line, match, delete.
  bool matchNewMatcher(const String& line) {
    MatcherType* matcher = pattern_->createMatcher(line);
    const bool matched = matcher->matches();
    delete matcher;
    return matched;
  }

  // Group `number` of the last match; the matcher holds its own copy of the line.
  String group(int number, const String& /*line*/) const { return matcher_->group(number); }

  // The one-shot whole-text match with flags 0, as the version comparison calls it.
  static bool matchOnce(const String& pattern, const String& text) {
    return PatternType::matches(pattern, text, 0);
  }

  // One tool-output line as the vendor components read it: compile, create a
  // matcher on the line, match the whole line, read the groups, delete both.
  // Returns the total length of the groups read (0 when the line does not
  // match), which the caller keeps from being optimised away.
  static std::size_t perLine(const String& pattern, bool dotAll, const String& line) {
    PatternType* compiled = PatternType::compile(pattern, dotAll ? PatternType::DotAll : 0);
    if (compiled == nullptr) return 0;
    MatcherType* matcher = compiled->createMatcher(line);
    std::size_t total = 0;
    if (matcher->matches()) {
      for (const String& group : matcher->groups(false)) total += group.size() + 1;
    }
    delete matcher;
    delete compiled;
    return total;
  }

  // Searches run over one text: a matcher made once over it.
  void setSearchText(const String& text) {
    delete searcher_;
    searcher_ = pattern_->createMatcher(text);
  }

  // Every successive match in the search text; the count, and the sum of
  // their start indices for the engines' agreement check.
  std::size_t findAll(std::size_t* startSum) {
    searcher_->reset();
    std::size_t count = 0;
    std::size_t sum = 0;
    while (searcher_->findNext()) {
      ++count;
      sum += static_cast<std::size_t>(searcher_->groupStart(0));
    }
    *startSum = sum;
    return count;
  }

  // The first match in the search text: its start and end, or false.
  bool findFirst(int* start, int* end) {
    if (!searcher_->findFirst()) return false;
    *start = searcher_->groupStart(0);
    *end = searcher_->groupEnd(0);
    return true;
  }

 private:
  void release() {
    delete searcher_;
    searcher_ = nullptr;
    delete matcher_;  // before its pattern, which it uses
    matcher_ = nullptr;
    delete pattern_;
    pattern_ = nullptr;
  }

  PatternType* pattern_ = nullptr;
  MatcherType* matcher_ = nullptr;
  MatcherType* searcher_ = nullptr;
};

}  // namespace regexbench

#endif  // FCHBA_BENCH_ENGINE_FCHBA_H
