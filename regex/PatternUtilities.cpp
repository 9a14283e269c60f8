// Pattern utilities: find-all, split, replace and find-nth over a pattern's
// own matcher, their one-shot static forms, the process-wide cache of
// compiled patterns and the registry of named patterns.
//
// All of them walk the text with findNext, so they see the same sequence of
// matches as a caller of the matcher would: successive, non-overlapping, an
// empty match never found twice at one index, none at the very end of a
// non-empty text. Split and replace copy the stretches between matches; each
// costs one pass of finds plus the copies. The finds of one call share one
// work bound (MatcherBase::CallBudget): a call that reaches it ends as if
// the text held no further match, and exhausted() - oneShotExhausted() for
// the static forms - tells so.
//
// The cache and the registry are plain maps, one pair per twin, for one
// thread. A name is refused at registration when its text would include the
// name itself (directly or through other names): the check compiles the text
// with the new entry already in place, and the inclusion that closes a cycle
// is a syntax error.
#include <climits>

#include "regex/Pattern.h"
#include "regex/UPattern.h"

namespace regex_internal {

template <class Tr>
bool& PatternBase<Tr>::oneShotExhaustedFlag() {
  thread_local bool exhausted = false;
  return exhausted;
}

template <class Tr>
bool PatternBase<Tr>::oneShotExhausted() {
  return oneShotExhaustedFlag();
}

template <class Tr>
bool PatternBase<Tr>::exhausted() const {
  return matcher_ != nullptr && matcher_->exhausted();
}

template <class Tr>
std::vector<typename PatternBase<Tr>::String> PatternBase<Tr>::findAll(const String& str) {
  return internalMatcher(str)->findAll();
}

template <class Tr>
std::vector<typename PatternBase<Tr>::String> PatternBase<Tr>::split(const String& str, bool keepEmpty,
                                                                   std::int64_t limit) {
  // No limit given: as many pieces as an int can count.
  if (limit == 0) limit = INT_MAX;
  MatcherT* matcher = internalMatcher(str);
  const typename MatcherBase<Tr>::CallBudget budget(*matcher);
  std::vector<String> pieces;
  std::size_t cut = 0;
  while (matcher->findNext()) {
    if (static_cast<std::int64_t>(pieces.size()) >= limit) break;
    const auto start = static_cast<std::size_t>(matcher->groupStart(0));
    const auto end = static_cast<std::size_t>(matcher->groupEnd(0));
    if (start == end && !keepEmpty) continue;
    if (start > cut || keepEmpty) pieces.push_back(str.substr(cut, start - cut));
    cut = end;
  }
  if (cut < str.size()) pieces.push_back(str.substr(cut));
  return pieces;
}

template <class Tr>
typename PatternBase<Tr>::String PatternBase<Tr>::replace(const String& str, const String& replacementText) {
  MatcherT* matcher = internalMatcher(str);
  const typename MatcherBase<Tr>::CallBudget budget(*matcher);
  String result;
  std::size_t copied = 0;
  while (matcher->findNext()) {
    const auto start = static_cast<std::size_t>(matcher->groupStart(0));
    result.append(str, copied, start - copied);
    result += matcher->expandReplacement(replacementText);
    copied = static_cast<std::size_t>(matcher->groupEnd(0));
  }
  result.append(str, copied, String::npos);
  return result;
}

template <class Tr>
std::vector<typename PatternBase<Tr>::String> PatternBase<Tr>::findAll(const String& pattern, const String& str,
                                                                     unsigned long flags) {
  return runOneShot(pattern, flags, std::vector<String>(),
                    [&](PatternT& compiled) { return compiled.findAll(str); });
}

template <class Tr>
std::vector<typename PatternBase<Tr>::String> PatternBase<Tr>::split(const String& pattern, const String& str,
                                                                   bool keepEmpty, std::int64_t limit,
                                                                   unsigned long flags) {
  return runOneShot(pattern, flags, std::vector<String>(),
                    [&](PatternT& compiled) { return compiled.split(str, keepEmpty, limit); });
}

template <class Tr>
typename PatternBase<Tr>::String PatternBase<Tr>::replace(const String& pattern, const String& str,
                                                         const String& replacementText, unsigned long flags) {
  return runOneShot(pattern, flags, String(),
                    [&](PatternT& compiled) { return compiled.replace(str, replacementText); });
}

template <class Tr>
std::pair<typename PatternBase<Tr>::String, int> PatternBase<Tr>::findNthMatch(const String& pattern,
                                                                              const String& str, int matchNum,
                                                                              unsigned long flags) {
  const std::pair<String, int> none(String(), -1);
  return runOneShot(pattern, flags, none, [&](PatternT& compiled) {
    std::pair<String, int> result = none;
    MatcherT* matcher = compiled.internalMatcher(str);
    const typename MatcherBase<Tr>::CallBudget budget(*matcher);
    long long found = 0;
    const long long wanted = static_cast<long long>(matchNum) + 1;
    while (found < wanted && matcher->findNext()) ++found;
    if (matchNum >= 0 && found == wanted) {
      result.first = matcher->group(0);
      result.second = matcher->groupStart(0);
    }
    return result;
  });
}

template <class Tr>
typename PatternBase<Tr>::PatternT* PatternBase<Tr>::compileCached(const String& pattern, unsigned long flags) {
  auto& cache = PatternT::compiledPatternCache;
  const auto entry = cache.find(pattern);
  if (entry != cache.end()) return entry->second;
  PatternT* compiled = compile(pattern, flags);
  cache[pattern] = compiled;
  return compiled;
}

template <class Tr>
void PatternBase<Tr>::clearCache() {
  auto& cache = PatternT::compiledPatternCache;
  for (auto& entry : cache) delete entry.second;
  cache.clear();
}

template <class Tr>
bool PatternBase<Tr>::registerNamedPattern(const String& name, const String& pattern, unsigned long flags) {
  auto& registry = PatternT::namedPatterns;
  const auto previous = registry.find(name);
  const bool hadPrevious = previous != registry.end();
  const std::pair<String, unsigned long> saved = hadPrevious ? previous->second : std::pair<String, unsigned long>();
  // The new entry is in place while the text is checked, so that a text
  // including its own name is found to be a cycle.
  registry[name] = std::make_pair(pattern, flags);
  PatternT* check = compile(pattern, flags);
  if (check == nullptr) {
    if (hadPrevious) {
      registry[name] = saved;
    } else {
      registry.erase(name);
    }
    return false;
  }
  delete check;
  return true;
}

template <class Tr>
void PatternBase<Tr>::clearNamedPatterns() {
  PatternT::namedPatterns.clear();
}

#define REGEX_INSTANTIATE_UTILITIES(Traits)                                                        \
  template std::vector<PatternBase<Traits>::String> PatternBase<Traits>::findAll(const String&);   \
  template std::vector<PatternBase<Traits>::String> PatternBase<Traits>::split(                    \
      const String&, bool, std::int64_t);                                                          \
  template PatternBase<Traits>::String PatternBase<Traits>::replace(const String&, const String&); \
  template std::vector<PatternBase<Traits>::String> PatternBase<Traits>::findAll(                  \
      const String&, const String&, unsigned long);                                                \
  template std::vector<PatternBase<Traits>::String> PatternBase<Traits>::split(                    \
      const String&, const String&, bool, std::int64_t, unsigned long);                            \
  template PatternBase<Traits>::String PatternBase<Traits>::replace(const String&, const String&,  \
                                                                    const String&, unsigned long); \
  template std::pair<PatternBase<Traits>::String, int> PatternBase<Traits>::findNthMatch(          \
      const String&, const String&, int, unsigned long);                                           \
  template PatternBase<Traits>::PatternT* PatternBase<Traits>::compileCached(const String&,        \
                                                                             unsigned long);       \
  template void PatternBase<Traits>::clearCache();                                                 \
  template bool PatternBase<Traits>::registerNamedPattern(const String&, const String&,            \
                                                          unsigned long);                          \
  template void PatternBase<Traits>::clearNamedPatterns();                                         \
  template bool& PatternBase<Traits>::oneShotExhaustedFlag();                                      \
  template bool PatternBase<Traits>::oneShotExhausted();                                           \
  template bool PatternBase<Traits>::exhausted() const;

REGEX_INSTANTIATE_UTILITIES(NarrowTraits)
REGEX_INSTANTIATE_UTILITIES(WideTraits)

#undef REGEX_INSTANTIATE_UTILITIES

}  // namespace regex_internal
