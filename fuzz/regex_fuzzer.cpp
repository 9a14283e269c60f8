// libFuzzer target for the regular-expression engine: compiles a pattern and
// runs it over a text with both twins, narrow (Pattern, Matcher) and wide
// (UPattern, UMatcher), through every public operation.
//
// Input layout, chosen so that seed files stay readable text:
//   byte 0   the flags word: bits 0-4 as they are (IgnoreCase, Literal,
//            DotAll, MultiLine, UnixLines); bit 5 adds a flag bit that has
//            no meaning, which must change nothing. "@" is no flags, "D"
//            DotAll, "A" IgnoreCase.
//   byte 1   the operations, a bit set (kOp* below); "@" runs the matcher
//            operations on both twins and nothing else.
//   then     the pattern up to the first line feed, and the text after it.
// The narrow twin takes each byte as one char (bytes from 0x80 are negative
// chars). The wide twin takes each byte below 0xF0 as the character of that
// value and the bytes 0xF0 to 0xFF as sixteen wide characters that have
// caught engines out before: case-folding oddities, the ends of the Unicode
// range and values beyond it, negative wchar_t values.
//
// What counts as a finding: a sanitizer report, a crash, a leak, a run
// without end (libFuzzer's timeout), or one of the checks below failing:
//   - a successful whole-text match covers the whole text as group 0, and a
//     successful find lies inside the text;
//   - memoized backtracking (from the first node entry on) and plain
//     backtracking give the same result and group records for the
//     whole-text match and every find, wherever plain backtracking ends
//     within kPlainWorkLimit node visits per operation;
//   - a whole-text match and a find sequence that the pattern's required
//     character may refuse without running the graph give the same results
//     and group records as with that refusal switched off, wherever the
//     unrefused side ends within kPlainWorkLimit node visits per operation;
//   - on text and pattern of plain ASCII without "\x" (whose wide form takes
//     four digits) that both twins compile, the twins agree on every result.
//
// Known-expensive inputs are kept from passing for bugs: the input is capped
// at kMaxInputBytes before anything else; a match operation that the engine
// cannot memoize is bounded by its work limit (kMatchVisitLimit node
// visits, a few seconds under the sanitizers), and once one operation has
// reached it the rest of that twin's work on this input, which would reach
// it again, is skipped, and so is the wide twin's when the narrow one
// reached it. The plain side of the memo comparison runs under the much
// lower kPlainWorkLimit, and stops comparing once it has reached it.
// The utilities (split, replace, find-all, find-nth) repeat the whole find
// sequence several times over, so they run only when the matcher has already
// walked that sequence to its end within kMaxFinds finds without reaching
// the limit: they then repeat work known to be cheap. Over a text repeated
// to kLongTextChars characters only the whole-text match and the first find
// run.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "regex/DebugPrint.h"
#include "regex/MatcherTestHooks.h"
#include "regex/Pattern.h"
#include "regex/UPattern.h"

namespace {

// The matcher's test hooks (MatcherTestHooks.h).
using Hooks = regex_internal::MatcherTestHooks;

// Larger inputs teach the fuzzer nothing new and make each run slower.
constexpr size_t kMaxInputBytes = 1024;
// Bytes before the pattern: the flags word and the operations.
constexpr size_t kHeaderBytes = 2;
// Find operations (findFirst, then findNext) per matcher: enough to step
// past empty matches and through a few real ones, each a full match
// operation that may cost the whole work limit.
constexpr int kMaxFinds = 8;
// Length the text is repeated to with kOpLongText: the longest tool-output
// line the engine is held to match with a greedy ".*". Over such a text
// only the whole-text match and the first find run, two operations that
// together stay well inside libFuzzer's timeout even at the work limit.
constexpr size_t kLongTextChars = 100000;
constexpr int kMaxFindsOverLongText = 1;
// Work bound of the plain side of the memo comparison: enough for every
// small input that plain backtracking handles in linear time, a small
// fraction of the engine's own bound.
constexpr std::uint64_t kPlainWorkLimit = 200000;

constexpr unsigned kFlagBits = 0x1f;          // the five flags of the word
constexpr unsigned kMeaninglessFlagBit = 0x20;  // input bit for an unused flag
constexpr unsigned long kUnusedFlag = 0x100;    // a flags-word bit with no meaning

// Operations, bits of byte 1.
constexpr unsigned kOpNarrowOnly = 0x01;  // skip the wide twin
constexpr unsigned kOpWideOnly = 0x02;    // skip the narrow twin (both bits: both twins)
constexpr unsigned kOpNamed = 0x04;       // register the pattern as named patterns "a" and "b"
constexpr unsigned kOpCache = 0x08;       // go through the compiled-pattern cache
constexpr unsigned kOpPrint = 0x10;       // the debug dump and renderers (narrow)
constexpr unsigned kOpUtilities = 0x20;   // split, replace, find-all, find-nth
constexpr unsigned kOpLongText = 0x80;    // repeat the text to kLongTextChars characters

// Wide characters for the input bytes 0xF0 to 0xFF.
constexpr unsigned char kFirstSpecialByte = 0xF0;
const wchar_t kSpecialWide[16] = {
    0x100,  0x130,  0x17F,   0x212A,   0x1E9E, 0x3A3,   0xFFFF,  0xFFFE,
    0xD800, 0x2028, 0x10FFFF, 0x110000, 0x7FFFFFFF, static_cast<wchar_t>(-1), WCHAR_MIN, 0x85,
};

// A replacement with a group past any pattern's count, a number too long for
// any integer, a letter escape and a trailing backslash.
const char kReplacement[] = "<\\0|\\1|\\12|\\99999999999999999999|\\q>\\";

// What one twin did with the input: the results that can be compared
// between the twins, in narrow form, and how far the matching got.
struct Outcome {
  bool limitReached = false;          // a match operation reached the work limit
  bool findSequenceComplete = false;  // findNext returned false within kMaxFinds finds
  bool compiled = false;              // the pattern compiled
  std::vector<std::string> results;
};

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::string narrowed(const std::string& text) { return text; }

std::string narrowed(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    out += static_cast<char>(c);
  }
  return out;
}

template <typename String>
String widened(const std::string& bytes);

template <>
std::string widened<std::string>(const std::string& bytes) {
  return bytes;
}

template <>
std::wstring widened<std::wstring>(const std::string& bytes) {
  std::wstring out;
  for (unsigned char byte : bytes) {
    out += byte < kFirstSpecialByte ? static_cast<wchar_t>(byte) : kSpecialWide[byte - kFirstSpecialByte];
  }
  return out;
}

void printGraph(Pattern* pattern, const std::string& text) {
  pattern->print();
  std::map<char, bool> members;
  for (char c : text) {
    charToString(c);
    members[c] = true;
  }
  classToString(members, false, true);
  classToString(members, true, true);
}

void printGraph(UPattern* /*pattern*/, const std::wstring& /*text*/) {}  // the wide twin prints nothing

// Reads every group record the matcher hands out, in range and out of it.
template <typename MatcherType>
void readGroups(MatcherType* matcher, Outcome& outcome) {
  for (int g = -1; g <= matcher->capturingCount(); ++g) {
    outcome.results.push_back(std::to_string(matcher->groupStart(g)) + "," +
                              std::to_string(matcher->groupEnd(g)) + "," +
                              narrowed(matcher->group(g)));
  }
  outcome.results.push_back(std::to_string(matcher->groups(true).size()));
}

template <typename MatcherType>
bool recordStep(MatcherType* matcher, bool result, Outcome& outcome) {
  outcome.limitReached = outcome.limitReached || matcher->exhausted();
  outcome.results.push_back(result ? "true" : "false");
  return result;
}

// Whole-text match, then a short find sequence, on a matcher of its own.
template <typename PatternType, typename String>
void runMatcher(PatternType* pattern, const String& text, int maxFinds, Outcome& outcome) {
  auto* matcher = pattern->createMatcher(text);
  readGroups(matcher, outcome);
  if (recordStep(matcher, matcher->matches(), outcome)) {
    check(matcher->groupStart(0) == 0 && matcher->groupEnd(0) == static_cast<int>(text.size()));
    check(matcher->group(0) == text);
  }
  readGroups(matcher, outcome);
  bool found = !outcome.limitReached && recordStep(matcher, matcher->findFirst(), outcome);
  int finds = 1;
  while (found && !outcome.limitReached) {
    int start = matcher->groupStart(0);
    int end = matcher->groupEnd(0);
    check(0 <= start && start <= end && end <= static_cast<int>(text.size()));
    readGroups(matcher, outcome);
    outcome.results.push_back(narrowed(matcher->expandReplacement(widened<String>(kReplacement))));
    if (finds == maxFinds) {
      break;
    }
    found = recordStep(matcher, matcher->findNext(), outcome);
    ++finds;
  }
  outcome.findSequenceComplete = !found && !outcome.limitReached;
  delete matcher;
}

// Records of every capturing group, in a form to compare.
template <typename MatcherType>
void recordGroups(MatcherType* matcher, std::vector<int>& trace) {
  for (int g = 0; g < matcher->capturingCount(); ++g) {
    trace.push_back(matcher->groupStart(g));
    trace.push_back(matcher->groupEnd(g));
  }
}

// Whole-text match and a find sequence in one memo mode; false when an
// operation reached the work bound.
template <typename PatternType, typename String, typename Mode>
bool traceMode(PatternType* pattern, const String& text, int maxFinds, Mode mode, std::uint64_t limit,
               std::vector<int>& trace, bool requiredFilter = true) {
  auto* matcher = pattern->createMatcher(text);
  Hooks::setMemoMode(*matcher, mode);
  Hooks::setRequiredCharFilter(*matcher, requiredFilter);
  Hooks::setWorkLimit(*matcher, limit);
  trace.push_back(matcher->matches() ? 1 : 0);
  bool complete = !matcher->exhausted();
  recordGroups(matcher, trace);
  bool found = complete && matcher->findFirst();
  complete = complete && !matcher->exhausted();
  for (int finds = 1; complete; ++finds) {
    trace.push_back(found ? 1 : 0);
    recordGroups(matcher, trace);
    if (!found || finds == maxFinds) break;
    found = matcher->findNext();
    complete = !matcher->exhausted();
  }
  delete matcher;
  return complete;
}

// Memoized against plain backtracking, wherever the plain one answers.
template <typename PatternType, typename String>
void compareMemo(PatternType* pattern, const String& text, int maxFinds) {
  using Mode = regex_internal::MemoMode;
  std::vector<int> plain;
  std::vector<int> memo;
  if (!traceMode(pattern, text, maxFinds, Mode::kOff, kPlainWorkLimit, plain)) {
    return;
  }
  check(traceMode(pattern, text, maxFinds, Mode::kFromFirstVisit, regex_internal::kMatchVisitLimit, memo));
  check(plain == memo);
}

// Refused by the required character against the full run, wherever the
// full run answers.
template <typename PatternType, typename String>
void compareRequired(PatternType* pattern, const String& text, int maxFinds) {
  using Mode = regex_internal::MemoMode;
  std::vector<int> full;
  std::vector<int> refused;
  if (!traceMode(pattern, text, maxFinds, Mode::kOn, kPlainWorkLimit, full, false)) {
    return;
  }
  check(traceMode(pattern, text, maxFinds, Mode::kOn, kPlainWorkLimit, refused, true));
  check(full == refused);
}

// The per-position utilities, as instance and as static operations.
template <typename PatternType, typename String>
void runUtilities(PatternType* pattern, const String& patternText, const String& text,
                  unsigned long flags, Outcome& outcome) {
  const String replacement = widened<String>(kReplacement);
  auto record = [&outcome](const std::vector<String>& pieces) {
    for (const String& piece : pieces) {
      outcome.results.push_back(narrowed(piece));
    }
    outcome.results.push_back("|");
  };
  outcome.results.push_back(pattern->matches(text) ? "true" : "false");
  record(pattern->findAll(text));
  record(pattern->split(text, true, 0));
  record(pattern->split(text, false, 1));
  record(pattern->split(text, true, -1));
  outcome.results.push_back(narrowed(pattern->replace(text, replacement)));
  record(PatternType::findAll(patternText, text, flags));
  record(PatternType::split(patternText, text, false, 0, flags));
  outcome.results.push_back(narrowed(PatternType::replace(patternText, text, replacement, flags)));
  for (int n = -1; n <= 1; ++n) {
    auto nth = PatternType::findNthMatch(patternText, text, n, flags);
    outcome.results.push_back(narrowed(nth.first) + "@" + std::to_string(nth.second));
  }
}

// Registers the pattern under two names that it may include, after harmless
// first entries; a pattern such as "{a}{b}" then tries to close a cycle.
template <typename PatternType, typename String>
void registerNamed(const String& patternText, unsigned long flags, Outcome& outcome) {
  const String a = widened<String>("a");
  const String b = widened<String>("b");
  PatternType::registerNamedPattern(a, a, 0);
  PatternType::registerNamedPattern(b, b, 0);
  outcome.results.push_back(PatternType::registerNamedPattern(a, patternText, flags) ? "a" : "-");
  outcome.results.push_back(PatternType::registerNamedPattern(b, patternText, flags) ? "b" : "-");
}

template <typename PatternType, typename String>
Outcome exercise(const std::string& patternBytes, const std::string& textBytes, unsigned long flags,
                 unsigned ops) {
  Outcome outcome;
  const String patternText = widened<String>(patternBytes);
  String text = widened<String>(textBytes);
  const bool longText = (ops & kOpLongText) != 0 && !text.empty();
  if (longText) {
    const String unit = text;
    while (text.size() < kLongTextChars) {
      text += unit;
    }
    text.resize(kLongTextChars);
  }
  if (ops & kOpNamed) {
    registerNamed<PatternType>(patternText, flags, outcome);
  }
  PatternType* pattern = PatternType::compile(patternText, flags);
  outcome.compiled = pattern != nullptr;
  if (pattern != nullptr) {
    check(pattern->flags() == flags && pattern->patternText() == patternText);
    runMatcher(pattern, text, longText ? kMaxFindsOverLongText : kMaxFinds, outcome);
    if (!longText && !outcome.limitReached) {
      compareMemo(pattern, text, kMaxFinds);
      compareRequired(pattern, text, kMaxFinds);
    }
    if ((ops & kOpUtilities) && !longText && outcome.findSequenceComplete) {
      runUtilities(pattern, patternText, text, flags, outcome);
    }
    if (ops & kOpPrint) {
      printGraph(pattern, text);
    }
    delete pattern;
  }
  if (ops & kOpCache) {
    PatternType* cached = PatternType::compileCached(patternText, flags);
    check(PatternType::compileCached(patternText, flags ^ PatternType::IgnoreCase) == cached);
    PatternType::clearCache();
  }
  PatternType::clearNamedPatterns();
  return outcome;
}

// Where the twins must agree: plain ASCII, and no "\x" escape, whose wide
// form reads four hexadecimal digits where the narrow one reads two. The
// outcomes are compared only when both twins compiled the pattern: a range
// whose first character lies above its last wraps round in the narrow twin
// and is a syntax error in the wide one.
bool twinsComparable(const std::string& patternBytes, const std::string& textBytes) {
  for (const std::string* bytes : {&patternBytes, &textBytes}) {
    for (unsigned char byte : *bytes) {
      if (byte >= 0x80) {
        return false;
      }
    }
  }
  return patternBytes.find("\\x") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes || size > kMaxInputBytes) {
    return 0;
  }
  unsigned long flags = data[0] & kFlagBits;
  if (data[0] & kMeaninglessFlagBit) {
    flags |= kUnusedFlag;
  }
  const unsigned ops = data[1];
  const std::string body(reinterpret_cast<const char*>(data) + kHeaderBytes, size - kHeaderBytes);
  const size_t lineEnd = body.find('\n');
  const std::string patternBytes = body.substr(0, lineEnd);
  const std::string textBytes = lineEnd == std::string::npos ? std::string() : body.substr(lineEnd + 1);

  const bool narrow = (ops & kOpWideOnly) == 0 || (ops & kOpNarrowOnly) != 0;
  const bool wide = (ops & kOpNarrowOnly) == 0 || (ops & kOpWideOnly) != 0;
  Outcome narrowOutcome;
  Outcome wideOutcome;
  if (narrow) {
    narrowOutcome = exercise<Pattern, std::string>(patternBytes, textBytes, flags, ops);
  }
  // Where the narrow twin reached the work limit, the wide one would too,
  // at the same cost and with nothing left to compare.
  if (wide && !narrowOutcome.limitReached) {
    wideOutcome = exercise<UPattern, std::wstring>(patternBytes, textBytes, flags, ops);
  }
  if (narrow && wide && narrowOutcome.compiled && wideOutcome.compiled &&
      !narrowOutcome.limitReached && !wideOutcome.limitReached &&
      twinsComparable(patternBytes, textBytes)) {
    check(narrowOutcome.results == wideOutcome.results);
  }
  return 0;
}
