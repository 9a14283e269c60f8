// std::regex as a benchmark engine: the C++ library's ECMAScript grammar, the
// yardstick the engine has to beat fivefold.
//
// ECMAScript has no dot-matches-all flag; the benchmark's lines hold no line
// terminator, so the plain dot does the same work (see bench_workloads.h).
// std::regex reports a bad pattern by throwing; the benchmark's patterns are
// all valid, so nothing is caught here.
#ifndef FCHBA_BENCH_ENGINE_STD_H
#define FCHBA_BENCH_ENGINE_STD_H

#include <cstddef>
#include <regex>
#include <string>

namespace regexbench {

template <typename Char>
class StdEngine {
 public:
  using String = std::basic_string<Char>;
  static constexpr const char* kName = "std::regex";

  bool compile(const String& pattern, bool /*dotAll*/) {
    regex_.assign(pattern, std::regex_constants::ECMAScript);
    return true;
  }

  // Whole-text match of the compiled pattern; the groups stay readable.
  bool matchWhole(const String& line) { return std::regex_match(line, groups_, regex_); }

  // A whole-line match with match results of their own, made per line (the
  // equivalent of a new matcher per line, see FchbaEngine).
  bool matchNewMatcher(const String& line) {
    std::match_results<typename String::const_iterator> groups;
    return std::regex_match(line, groups, regex_);
  }

  // Group `number` of the last match, which ran over `line`.
  String group(int number, const String& /*line*/) const {
    return number < static_cast<int>(groups_.size()) ? groups_[number].str() : String();
  }

  // Compiles, matches the whole text and throws the pattern away, as a
  // caller with no compiled pattern at hand would.
  static bool matchOnce(const String& pattern, const String& text) {
    return std::regex_match(text, std::basic_regex<Char>(pattern));
  }

  // One tool-output line in the component's per-line form (see FchbaEngine).
  static std::size_t perLine(const String& pattern, bool /*dotAll*/, const String& line) {
    const std::basic_regex<Char> compiled(pattern, std::regex_constants::ECMAScript);
    std::match_results<typename String::const_iterator> groups;
    std::size_t total = 0;
    if (std::regex_match(line, groups, compiled)) {
      for (std::size_t g = 1; g < groups.size(); ++g) total += groups[g].str().size() + 1;
    }
    return total;
  }

  void setSearchText(const String& text) { searchText_ = text; }

  std::size_t findAll(std::size_t* startSum) {
    std::size_t count = 0;
    std::size_t sum = 0;
    using Iterator = std::regex_iterator<typename String::const_iterator>;
    for (Iterator it(searchText_.begin(), searchText_.end(), regex_), end; it != end; ++it) {
      ++count;
      sum += static_cast<std::size_t>(it->position(0));
    }
    *startSum = sum;
    return count;
  }

  bool findFirst(int* start, int* end) {
    if (!std::regex_search(searchText_, groups_, regex_)) return false;
    *start = static_cast<int>(groups_.position(0));
    *end = *start + static_cast<int>(groups_.length(0));
    return true;
  }

 private:
  std::basic_regex<Char> regex_;
  std::match_results<typename String::const_iterator> groups_;
  String searchText_;
};

}  // namespace regexbench

#endif  // FCHBA_BENCH_ENGINE_STD_H
