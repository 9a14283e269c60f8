// Public face of the wide regular-expression engine: UPattern, a compiled
// regular expression over std::wstring (four-byte wchar_t), and UMatcher, the
// state of matching one pattern against one wide text. Same dialect and
// operations as the narrow Pattern and Matcher (Pattern.h), with these
// differences: "\x" also takes four hexadecimal digits, there is no debug
// print, and syntax errors are reported as wide text (written to standard
// error as UTF-8, whatever orientation the stream has taken).
//
// Limits (MatcherBase.h): every match operation is bounded in work - at most
// regex_internal::kMatchVisitLimit node visits - and in recursion - it stops
// kStackReserveBytes above the bottom of the calling thread's real stack.
// A match that reaches either limit reports no match. The parser is bounded
// by the same stack floor and reports a pattern nested too deeply as a
// syntax error.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "regex/MatcherBase.h"
#include "regex/PatternBase.h"

class UPattern : public regex_internal::PatternBase<regex_internal::WideTraits> {
 public:
  // Flags word bits, the same values as Pattern's.
  static constexpr unsigned long IgnoreCase = 1;  // letters compare without case; inline "i"
  static constexpr unsigned long Literal = 2;     // the whole text is one literal
  static constexpr unsigned long DotAll = 4;      // "." matches every character; inline "s"
  static constexpr unsigned long MultiLine = 8;   // "^" and "$" at line starts and ends; inline "m"
  static constexpr unsigned long UnixLines = 16;  // "." excludes only the line feed; inline "d"

  // Process-wide cache of compiled patterns, keyed by pattern text.
  static std::map<std::wstring, UPattern*> compiledPatternCache;
  // Process-wide registry of named patterns: name to pattern text and flags.
  static std::map<std::wstring, std::pair<std::wstring, unsigned long>> namedPatterns;

 private:
  friend class regex_internal::PatternBase<regex_internal::WideTraits>;
  explicit UPattern(const std::wstring& pattern);
};

class UMatcher : public regex_internal::MatcherBase<regex_internal::WideTraits> {
 public:
  UMatcher(UPattern* pattern, const std::wstring& text);
};
