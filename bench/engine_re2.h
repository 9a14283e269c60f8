// RE2 as a benchmark engine: an automaton engine (no backtracking, so its time
// stays linear in the text), the yardstick for the searches on which a
// backtracking engine can blow up.
//
// RE2 matches bytes, so it runs only the narrow workloads: it has no
// interface for four-byte wide text. Patterns are compiled as Latin-1, one
// character per byte, which is what the other engines' narrow text means.
// It refuses what its automata cannot do (backreferences, look-around) and
// counted repetitions above 1000; such a pattern does not compile here and
// its rows are skipped. Its errors are not logged: the benchmark reports the
// refusal itself. Alternation is leftmost-first, as in the other engines.
// The submatch array is made once per compiled pattern, so matching
// allocates nothing of the caller's.
#ifndef FCHBA_BENCH_ENGINE_RE2_H
#define FCHBA_BENCH_ENGINE_RE2_H

#include <re2/re2.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace regexbench {

class Re2Engine {
 public:
  using String = std::string;
  static constexpr const char* kName = "RE2";

  bool compile(const String& pattern, bool dotAll) {
    re_.reset();  // the previous pattern goes first, as with the other engines
    re_ = compileCode(pattern, dotAll);
    if (re_ == nullptr) {
      groups_.clear();
      return false;
    }
    groups_.assign(static_cast<std::size_t>(re_->NumberOfCapturingGroups()) + 1,
                   re2::StringPiece());
    return true;
  }

  // RE2's reason for refusing the pattern, or "" when it compiles.
  static std::string refusal(const String& pattern, bool dotAll) {
    RE2 re(pattern, options(dotAll));
    return re.ok() ? std::string() : re.error();
  }

  bool matchWhole(const String& line) {
    return re_->Match(line, 0, line.size(), RE2::ANCHOR_BOTH, groups_.data(),
                      static_cast<int>(groups_.size()));
  }

  // A whole-line match with a submatch array of its own, made per line (the
  // equivalent of a new matcher per line, see FchbaEngine).
  bool matchNewMatcher(const String& line) {
    std::vector<re2::StringPiece> groups(groups_.size());
    return re_->Match(line, 0, line.size(), RE2::ANCHOR_BOTH, groups.data(),
                      static_cast<int>(groups.size()));
  }

  // Group `number` of the last match, which ran over `line`; a group that
  // took no part in it reads as empty, as with the other engines.
  String group(int number, const String& /*line*/) const {
    if (number < 0 || static_cast<std::size_t>(number) >= groups_.size() ||
        groups_[number].data() == nullptr) {
      return String();
    }
    return String(groups_[number].data(), groups_[number].size());
  }

  // One tool-output line in the component's per-line form (see FchbaEngine).
  static std::size_t perLine(const String& pattern, bool dotAll, const String& line) {
    std::unique_ptr<RE2> re = compileCode(pattern, dotAll);
    if (re == nullptr) return 0;
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(re->NumberOfCapturingGroups()) +
                                         1);
    std::size_t total = 0;
    if (re->Match(line, 0, line.size(), RE2::ANCHOR_BOTH, groups.data(),
                  static_cast<int>(groups.size()))) {
      for (std::size_t g = 1; g < groups.size(); ++g) {
        if (groups[g].data() == nullptr) continue;
        total += String(groups[g].data(), groups[g].size()).size() + 1;
      }
    }
    return total;
  }

  void setSearchText(const String& text) { searchText_ = text; }

  // Successive unanchored matches, each search starting where the previous
  // match ended (one further after an empty match). The whole text stays the
  // context, so anchors and word boundaries see what lies before the start.
  std::size_t findAll(std::size_t* startSum) {
    std::size_t count = 0;
    std::size_t sum = 0;
    std::size_t offset = 0;
    re2::StringPiece match;
    while (offset <= searchText_.size() &&
           re_->Match(searchText_, offset, searchText_.size(), RE2::UNANCHORED, &match, 1)) {
      const std::size_t start = static_cast<std::size_t>(match.data() - searchText_.data());
      const std::size_t end = start + match.size();
      ++count;
      sum += start;
      offset = end > start ? end : end + 1;
    }
    *startSum = sum;
    return count;
  }

  bool findFirst(int* start, int* end) {
    re2::StringPiece match;
    if (!re_->Match(searchText_, 0, searchText_.size(), RE2::UNANCHORED, &match, 1)) return false;
    *start = static_cast<int>(match.data() - searchText_.data());
    *end = *start + static_cast<int>(match.size());
    return true;
  }

 private:
  static RE2::Options options(bool dotAll) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_dot_nl(dotAll);
    options.set_log_errors(false);
    return options;
  }

  static std::unique_ptr<RE2> compileCode(const String& pattern, bool dotAll) {
    auto re = std::make_unique<RE2>(pattern, options(dotAll));
    if (!re->ok()) return nullptr;
    return re;
  }

  std::unique_ptr<RE2> re_;
  std::vector<re2::StringPiece> groups_;
  String searchText_;
};

}  // namespace regexbench

#endif  // FCHBA_BENCH_ENGINE_RE2_H
