// Repetitions that keep their run: a greedy repetition of one character
// whose continuation's leading test accepts no character of the atom tries
// the continuation only where its run ends, as a possessive one would, and
// a search passes over leading runs that are too short or that a character
// the continuation cannot begin with ends, back-references or not. Neither
// may change anything a caller sees. Every row compares, over every short
// text of its alphabet and some longer ones, the find sequences and the
// whole-text match of a pattern compiled with the rewrite and searched with
// the start skips, against the same pattern compiled without the rewrite
// and searched at every position: results and every group's records, in
// both twins, with memoization from the first node entry (the repetition's
// memo path) and without it. The rows hold patterns where the rewrite
// applies and patterns where it must not (continuations that may begin
// inside the run, begin without a character, test records, or that share
// characters from 256 up with the atom in the wide twin).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TwinTypes.h"
#include "regex/MatcherTestHooks.h"
#include "regex/QuantifierNodes.h"

namespace {

// The matcher's test hooks (MatcherTestHooks.h).
using Hooks = regex_internal::MatcherTestHooks;
using MemoMode = regex_internal::MemoMode;
using regex_test::charsOf;
using regex_test::textsOf;

template <class Twin>
class KeptRunTest : public testing::Test {
 protected:
  using P = typename Twin::PatternT;
  using M = typename Twin::MatcherT;

  using Trace = regex_test::Trace;

  static P* compile(const std::string& patternText, unsigned long flags, bool keepRun) {
    bool& keep = regex_internal::keepRunSwitch();
    keep = keepRun;
    P* pattern = P::compile(Twin::withStandIns(patternText), flags);
    keep = true;
    return pattern;
  }

  // A find sequence from a reset to its first failure, then a whole-text
  // match.
  static Trace run(P* pattern, const std::string& text, bool skip, MemoMode memo) {
    M* m = pattern->createMatcher(Twin::withStandIns(text));
    Hooks::setStartSkip(*m, skip);
    Hooks::setMemoMode(*m, memo);
    const Trace trace = regex_test::traceFinds(m, [](M* matcher) { return matcher->matches(); });
    delete m;
    return trace;
  }

  // Compares both ways over every text and memo mode; returns how many
  // texts were compared.
  static int compare(const std::string& patternText, unsigned long flags,
                     const std::vector<std::string>& texts) {
    P* plain = compile(patternText, flags, false);
    P* kept = compile(patternText, flags, true);
    EXPECT_NE(nullptr, plain) << patternText;
    EXPECT_NE(nullptr, kept) << patternText;
    int compared = 0;
    if (plain != nullptr && kept != nullptr) {
      for (const MemoMode memo : {MemoMode::kOn, MemoMode::kFromFirstVisit}) {
        for (const std::string& text : texts) {
          const Trace every = run(plain, text, false, memo);
          const Trace skipping = run(kept, text, true, memo);
          if (every.exhausted) continue;
          ++compared;
          EXPECT_EQ(every.values, skipping.values)
              << patternText << " on \"" << regex_test::printable(text) << "\"";
        }
      }
    }
    delete plain;
    delete kept;
    return compared;
  }
};

using Twins = testing::Types<regex_test::NarrowTwin, regex_test::WideTwin>;
TYPED_TEST_SUITE(KeptRunTest, Twins);

struct Row {
  const char* pattern;
  unsigned long flags;
  const char* alphabet;
};

TYPED_TEST(KeptRunTest, ResultsAndRecordsAreThoseOfGivingBack) {
  using P = typename TestFixture::P;
  const std::vector<Row> rows = {
      // Continuations that begin with a character outside the run: the
      // repetition keeps its run, and a leading one lets the search pass
      // over runs not followed by such a character.
      {"([a-z]+) \\1", 0, "ab c"},
      {"(\\w+)\\s+\\1", 0, "ab 1"},
      {"(a+)b\\1", 0, "abx"},
      {"[ab]+c", 0, "abcx"},
      {"a*b", 0, "abx"},
      {"a{2,}b", 0, "abx"},
      {"a{1,2}b", 0, "abx"},
      {"x[ab]*c", 0, "abcx"},
      {"(a+)(b+)c", 0, "abcx"},
      {"\\d+\\.\\d+", 0, "01.x"},
      {"[^,]+,", 0, "ab,"},
      {"(.*)\n", 0, "a\n\r"},
      {"(?:a+|b)c", 0, "abc"},
      {"(a+)(?:)b", 0, "abx"},
      {"a+(?s)b", 0, "abx"},
      {"\\W+\\w", 0, "a -"},
      {"(?:a+b)+c", 0, "abcx"},
      {"a+b", P::IgnoreCase, "aAbB"},
      {"[a-c]+X", P::IgnoreCase, "abxX"},
      {"(a+)b", P::MultiLine | P::DotAll, "ab\n"},
      // Continuations that may begin inside the run: given back as before.
      {"[ab]+b", 0, "abx"},
      {"a+a", 0, "ax"},
      {"a{1,3}a", 0, "ax"},
      {"\\w+\\d", 0, "a1 "},
      {"a+.", 0, "ab\n"},
      {"(a+)(a*)b", 0, "abx"},
      {"a+(?i)A", 0, "aAb"},
      {"(?i)a+A", 0, "aAb"},
      {"[a-z]+K", P::IgnoreCase, "akK "},
      // ... or that begin without a character, or test what lies around.
      {"a+", 0, "ab"},
      {"(a+)", 0, "ab"},
      {"a+$", 0, "ab"},
      {"a+$", P::MultiLine, "a\nb"},
      {"a+\\b", 0, "a b"},
      {"a+\\B", 0, "a b"},
      {"a+(?=b)", 0, "abx"},
      {"a+(?!a)", 0, "abx"},
      {"a+(?<=a)b", 0, "abx"},
      {"(a+)\\1", 0, "ab"},
      {"a+(?:b|c)", 0, "abcx"},
      {"a+\\Qbc\\E", 0, "abc"},
      {"a+(b)?c", 0, "abcx"},
      // Repetitions inside loops, atomic groups and other quantifier kinds.
      {"(a+)+b", 0, "ab"},
      {"(a+b)*c", 0, "abc"},
      {"(?>a+)b", 0, "abx"},
      {"a+?b", 0, "abx"},
      {"a++b", 0, "abx"},
      // Characters from 256 up in the wide twin (W, K and Z, see
      // widenWithStandIns): shared above the bytes, or not.
      {"\\P{ASCII}+W", 0, "aW\xC3"},
      {"\\D+Z", 0, "1Za"},
      {"[^a]+Z", 0, "aZb"},
      {"[^a]+W", 0, "aWb"},
      {"\\S+K", P::IgnoreCase, "kK "},
      {"(\\W+)K", P::IgnoreCase, "k K"},
  };
  for (const Row& row : rows) {
    const std::vector<std::string> texts = textsOf(charsOf(row.alphabet), 5);
    EXPECT_GT(TestFixture::compare(row.pattern, row.flags, texts), static_cast<int>(texts.size()))
        << row.pattern;
  }
}

}  // namespace
