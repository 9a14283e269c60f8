// Test hooks of the matcher: switches with which the tests and the fuzzer
// run a match operation in ways a caller cannot (without memoization, with
// a smaller work bound or stack budget, without the search's skips), to
// compare the engine's shortcuts with the plain run they stand for.
//
// Not part of the engine's interface: Pattern.h and UPattern.h do not
// include this header, and nothing in the engine calls it. The hooks reach
// the matcher's private state as its one friend for tests.
#pragma once

#include <cstdint>

#include "regex/MatcherBase.h"

namespace regex_internal {

// kOff runs every match operation as plain backtracking under the work
// bound; kOn is the engine's own mode; kFromFirstVisit memoizes from an
// operation's first node entry, so that short texts exercise the memo too;
// kSetFromFirstVisit does the same with the failed states kept in the set
// that a text too long for the memo bits uses.
enum class MemoMode { kOff, kOn, kFromFirstVisit, kSetFromFirstVisit };

struct MatcherTestHooks {
  template <class Tr>
  static void setMemoMode(MatcherBase<Tr>& matcher, MemoMode mode) {
    matcher.memoAllowed_ = mode != MemoMode::kOff;
    matcher.memoStart_ = mode == MemoMode::kFromFirstVisit || mode == MemoMode::kSetFromFirstVisit
                             ? 0
                             : kMemoStartVisits;
    matcher.memoInSet_ = mode == MemoMode::kSetFromFirstVisit;
  }
  // False makes every operation run the graph where the pattern's required
  // character would refuse the text at once.
  template <class Tr>
  static void setRequiredCharFilter(MatcherBase<Tr>& matcher, bool on) {
    matcher.requiredFilter_ = on;
  }
  // False makes every find try the graph at every position from its search
  // index on, without the skips of nextStart and resumeAfter.
  template <class Tr>
  static void setStartSkip(MatcherBase<Tr>& matcher, bool on) {
    matcher.startSkip_ = on;
  }
  // A work bound other than kMatchVisitLimit.
  template <class Tr>
  static void setWorkLimit(MatcherBase<Tr>& matcher, std::uint64_t visits) {
    matcher.workLimit_ = visits;
  }
  // A stack budget other than kStackBudgetBytes (whole segments; 0 refuses
  // every entry below the thread's stack floor).
  template <class Tr>
  static void setStackBudget(MatcherBase<Tr>& matcher, std::uint64_t bytes) {
    matcher.stackSegmentsAllowed_ = bytes / kStackSegmentBytes;
  }
};

}  // namespace regex_internal
