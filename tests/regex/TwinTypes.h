// The two twins as test type parameters: typed tests run the same body over
// Pattern/Matcher with std::string and UPattern/UMatcher with std::wstring.
#pragma once

#include <string>
#include <vector>

#include "TwinHelpers.h"
#include "regex/Pattern.h"
#include "regex/UPattern.h"

namespace regex_test {

// withStandIns: the text as the twin reads a table row that stands for
// characters from 256 up with "W", "K" and "Z" (widenWithStandIns); the
// narrow twin keeps those bytes.
struct NarrowTwin {
  using PatternT = Pattern;
  using MatcherT = Matcher;
  using String = std::string;
  static String text(const std::string& bytes) { return bytes; }
  static String withStandIns(const std::string& bytes) { return bytes; }
  static std::string bytes(const String& text) { return text; }
};

struct WideTwin {
  using PatternT = UPattern;
  using MatcherT = UMatcher;
  using String = std::wstring;
  static String text(const std::string& bytes) { return widen(bytes); }
  static String withStandIns(const std::string& bytes) { return widenWithStandIns(bytes); }
  static std::string bytes(const String& text) { return narrow(text); }
};

// What a caller sees of a find sequence and one operation after it: each
// result followed by the start and end of every capturing group, and
// whether any of them ended at a limit.
struct Trace {
  std::vector<int> values;
  bool exhausted = false;
};

// The trace of m's find sequence from a reset to its first failure (at most
// 40 finds), then of last(m).
template <class MatcherT, class Last>
Trace traceFinds(MatcherT* m, Last last) {
  Trace trace;
  const auto note = [&](bool found) {
    trace.exhausted = trace.exhausted || m->exhausted();
    trace.values.push_back(found ? 1 : 0);
    for (int g = 0; g < m->capturingCount(); ++g) {
      trace.values.push_back(m->groupStart(g));
      trace.values.push_back(m->groupEnd(g));
    }
  };
  constexpr int kMostFinds = 40;
  for (int finds = 0; finds < kMostFinds; ++finds) {
    const bool found = m->findNext();
    note(found);
    if (!found) break;
  }
  note(last(m));
  return trace;
}

template <class Twin>
std::vector<std::string> bytesOf(const std::vector<typename Twin::String>& texts) {
  std::vector<std::string> result;
  for (const auto& t : texts) result.push_back(Twin::bytes(t));
  return result;
}

}  // namespace regex_test
