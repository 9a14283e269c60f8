// Public face of the wide regular-expression engine: UPattern, a compiled
// regular expression over std::wstring (four-byte wchar_t), and UMatcher, the
// state of matching one pattern against one wide text. Same dialect and
// operations as the narrow Pattern and Matcher (Pattern.h), with these
// differences: "\x" also takes four hexadecimal digits, there is no debug
// print, and syntax errors are reported as wide text (written to standard
// error as UTF-8, whatever orientation the stream has taken).
//
// The flags word constants (UPattern::IgnoreCase ... UPattern::UnixLines)
// and the limits on work and recursion are those of Pattern.h.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "regex/MatcherBase.h"
#include "regex/PatternBase.h"

class UPattern : public regex_internal::PatternBase<regex_internal::WideTraits> {
 public:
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
