#pragma once
// One compiled pattern for reading tool output and version texts, tested
// against a whole line (or text) at a time, handing out its capturing
// groups. Compiled once, with the flags word DotAll, for any number of lines.

#include <memory>
#include <string>
#include <vector>

#include "regex/Pattern.h"
#include "regex/UPattern.h"

template <typename PatternType>
class BasicLineMatcher {
 public:
  using String = typename PatternType::String;

  explicit BasicLineMatcher(const String& pattern)
      : compiled(PatternType::compile(pattern, PatternType::DotAll)) {}

  // True when the whole of `line` matches; `groups` then holds the
  // capturing groups from group 1 on (an empty text for a group that took
  // part in no match). A pattern that did not compile matches nothing.
  bool Match(const String& line, std::vector<String>* groups) const {
    if (!compiled) return false;
    const std::unique_ptr<typename PatternType::MatcherT> matcher(compiled->createMatcher(line));
    if (!matcher->matches()) return false;
    *groups = matcher->groups(false);
    return true;
  }

  // Group 1 of a whole-line match, or false.
  bool MatchGroup1(const String& line, String* group1) const {
    std::vector<String> groups;
    if (!Match(line, &groups)) return false;
    *group1 = groups.empty() ? String() : groups.front();
    return true;
  }

 private:
  std::unique_ptr<PatternType> compiled;
};

using LineMatcher = BasicLineMatcher<Pattern>;
using WideLineMatcher = BasicLineMatcher<UPattern>;
