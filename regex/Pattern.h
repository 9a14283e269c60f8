// Public face of the narrow regular-expression engine: Pattern, a compiled
// regular expression over std::string (one byte a character), and Matcher,
// the state of matching one pattern against one text.
//
//   Pattern* p = Pattern::compile("Port Name.*: (.+).*", Pattern::DotAll);
//   Matcher* m = p->createMatcher(line);
//   if (m->matches()) use(m->group(1));
//   delete m;  // before the pattern
//   delete p;
//
// The flags word is a bit set: Pattern::IgnoreCase 1, Literal 2, DotAll 4,
// MultiLine 8, UnixLines 16 (declared with the shared operations in
// PatternBase.h); other bits have no effect.
//
// A syntax error is reported on standard error (the pattern, a caret line
// and "Syntax Error near here. ...") and compile returns null.
//
// Limits (MatcherBase.h): memoization bounds the work of every match
// operation of a pattern without back-references (and without the few
// constructs Memo.h lists); every other operation - or all the finds of one
// findAll, split, replace or findNthMatch call together - is bounded to at
// most regex_internal::kMatchVisitLimit node visits. Recursion goes on past
// the calling thread's stack on mapped stack segments, up to
// regex_internal::kStackBudgetBytes per operation. A match that reaches
// either limit reports no match, and the matcher's exhausted() tells it
// from a real one (the pattern's exhausted() for its own text operations,
// oneShotExhausted() for the static ones). The parser stops
// kStackReserveBytes above the end of the calling thread's stack and
// reports a pattern nested too deeply as a syntax error.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "regex/MatcherBase.h"
#include "regex/PatternBase.h"

class Pattern : public regex_internal::PatternBase<regex_internal::NarrowTraits> {
 public:
  // Process-wide cache of compiled patterns, keyed by pattern text.
  static std::map<std::string, Pattern*> compiledPatternCache;
  // Process-wide registry of named patterns: name to pattern text and flags.
  static std::map<std::string, std::pair<std::string, unsigned long>> namedPatterns;

  // Debug dump of the pattern and its node graph on standard output.
  void print();

 private:
  friend class regex_internal::PatternBase<regex_internal::NarrowTraits>;
  explicit Pattern(const std::string& pattern);
};

class Matcher : public regex_internal::MatcherBase<regex_internal::NarrowTraits> {
 public:
  Matcher(Pattern* pattern, const std::string& text);
};
