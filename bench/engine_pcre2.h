// PCRE2 as a benchmark engine: its interpreter, without the JIT compiler, the
// mature backtracking engine the system's line patterns are held against.
//
// Narrow text goes through the 8-bit library, wide text (four-byte wchar_t)
// through the 32-bit one. A whole-text match is asked for with the anchored
// and end-anchored match options, which is what the other engines' whole-text
// match means. The match data is made once per compiled pattern, so matching
// allocates nothing, as in the engine under test.
#ifndef FCHBA_BENCH_ENGINE_PCRE2_H
#define FCHBA_BENCH_ENGINE_PCRE2_H

// Both code-unit widths are used; every call names its width.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace regexbench {

// The PCRE2 entry points of one code-unit width.
template <typename Char>
struct Pcre2Api;

template <>
struct Pcre2Api<char> {
  using Code = pcre2_code_8;
  using MatchData = pcre2_match_data_8;
  using Unit = PCRE2_UCHAR8;
  static constexpr auto compile = pcre2_compile_8;
  static constexpr auto codeFree = pcre2_code_free_8;
  static constexpr auto matchDataCreate = pcre2_match_data_create_from_pattern_8;
  static constexpr auto matchDataFree = pcre2_match_data_free_8;
  static constexpr auto match = pcre2_match_8;
  static constexpr auto ovector = pcre2_get_ovector_pointer_8;
  static constexpr auto ovectorCount = pcre2_get_ovector_count_8;
};

template <>
struct Pcre2Api<wchar_t> {
  static_assert(sizeof(wchar_t) == sizeof(PCRE2_UCHAR32), "wide text goes through the 32-bit library");
  using Code = pcre2_code_32;
  using MatchData = pcre2_match_data_32;
  using Unit = PCRE2_UCHAR32;
  static constexpr auto compile = pcre2_compile_32;
  static constexpr auto codeFree = pcre2_code_free_32;
  static constexpr auto matchDataCreate = pcre2_match_data_create_from_pattern_32;
  static constexpr auto matchDataFree = pcre2_match_data_free_32;
  static constexpr auto match = pcre2_match_32;
  static constexpr auto ovector = pcre2_get_ovector_pointer_32;
  static constexpr auto ovectorCount = pcre2_get_ovector_count_32;
};

template <typename Char>
class Pcre2Engine {
  using Api = Pcre2Api<Char>;

 public:
  using String = std::basic_string<Char>;
  static constexpr const char* kName = "PCRE2";

  Pcre2Engine() = default;
  Pcre2Engine(const Pcre2Engine&) = delete;
  Pcre2Engine& operator=(const Pcre2Engine&) = delete;
  ~Pcre2Engine() { release(); }

  bool compile(const String& pattern, bool dotAll) {
    release();
    code_ = compileCode(pattern, dotAll);
    if (code_ == nullptr) {
      return false;
    }
    matchData_ = Api::matchDataCreate(code_, nullptr);
    return matchData_ != nullptr;
  }

  bool matchWhole(const String& line) { return runMatch(code_, matchData_, line) >= 0; }

  // A whole-line match with match data of its own, made and freed per line
  // (the equivalent of a new matcher per line, see FchbaEngine).
  bool matchNewMatcher(const String& line) {
    typename Api::MatchData* data = Api::matchDataCreate(code_, nullptr);
    const bool matched = runMatch(code_, data, line) >= 0;
    Api::matchDataFree(data);
    return matched;
  }

  // Group `number` of the last match, which ran over `line`.
  String group(int number, const String& line) const {
    if (number < 0 || static_cast<uint32_t>(number) >= Api::ovectorCount(matchData_)) {
      return String();
    }
    const PCRE2_SIZE* offsets = Api::ovector(matchData_);
    PCRE2_SIZE start = offsets[2 * number];
    PCRE2_SIZE end = offsets[2 * number + 1];
    if (start == PCRE2_UNSET || end < start) {
      return String();
    }
    return line.substr(start, end - start);
  }

  static bool matchOnce(const String& pattern, const String& text) {
    typename Api::Code* code = compileCode(pattern, false);
    if (code == nullptr) {
      return false;
    }
    typename Api::MatchData* data = Api::matchDataCreate(code, nullptr);
    bool matched = runMatch(code, data, text) >= 0;
    Api::matchDataFree(data);
    Api::codeFree(code);
    return matched;
  }

  // One tool-output line in the component's per-line form (see FchbaEngine).
  static std::size_t perLine(const String& pattern, bool dotAll, const String& line) {
    typename Api::Code* code = compileCode(pattern, dotAll);
    if (code == nullptr) return 0;
    typename Api::MatchData* data = Api::matchDataCreate(code, nullptr);
    std::size_t total = 0;
    if (runMatch(code, data, line) >= 0) {
      const PCRE2_SIZE* offsets = Api::ovector(data);
      const uint32_t pairs = Api::ovectorCount(data);
      for (uint32_t g = 1; g < pairs; ++g) {
        if (offsets[2 * g] == PCRE2_UNSET) continue;
        total += line.substr(offsets[2 * g], offsets[2 * g + 1] - offsets[2 * g]).size() + 1;
      }
    }
    Api::matchDataFree(data);
    Api::codeFree(code);
    return total;
  }

  void setSearchText(const String& text) { searchText_ = text; }

  // Successive unanchored matches, each search starting where the previous
  // match ended (one further after an empty match).
  std::size_t findAll(std::size_t* startSum) {
    std::size_t count = 0;
    std::size_t sum = 0;
    PCRE2_SIZE offset = 0;
    while (offset <= searchText_.size() && search(offset) >= 0) {
      const PCRE2_SIZE* offsets = Api::ovector(matchData_);
      ++count;
      sum += offsets[0];
      offset = offsets[1] > offsets[0] ? offsets[1] : offsets[1] + 1;
    }
    *startSum = sum;
    return count;
  }

  bool findFirst(int* start, int* end) {
    if (search(0) < 0) return false;
    const PCRE2_SIZE* offsets = Api::ovector(matchData_);
    *start = static_cast<int>(offsets[0]);
    *end = static_cast<int>(offsets[1]);
    return true;
  }

 private:
  static typename Api::Code* compileCode(const String& pattern, bool dotAll) {
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    return Api::compile(reinterpret_cast<const typename Api::Unit*>(pattern.data()), pattern.size(),
                        dotAll ? PCRE2_DOTALL : 0, &error, &errorOffset, nullptr);
  }

  static int runMatch(typename Api::Code* code, typename Api::MatchData* data, const String& text) {
    return Api::match(code, reinterpret_cast<const typename Api::Unit*>(text.data()), text.size(), 0,
                      PCRE2_ANCHORED | PCRE2_ENDANCHORED, data, nullptr);
  }

  int search(PCRE2_SIZE offset) {
    return Api::match(code_, reinterpret_cast<const typename Api::Unit*>(searchText_.data()),
                      searchText_.size(), offset, 0, matchData_, nullptr);
  }

  void release() {
    if (matchData_ != nullptr) {
      Api::matchDataFree(matchData_);
      matchData_ = nullptr;
    }
    if (code_ != nullptr) {
      Api::codeFree(code_);
      code_ = nullptr;
    }
  }

  typename Api::Code* code_ = nullptr;
  typename Api::MatchData* matchData_ = nullptr;
  String searchText_;
};

}  // namespace regexbench

#endif  // FCHBA_BENCH_ENGINE_PCRE2_H
