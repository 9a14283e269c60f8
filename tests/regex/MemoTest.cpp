// Memoized backtracking: a match that remembers failed states must end with
// exactly the result and group records of plain backtracking, in every
// operation and both twins; and searches that plain backtracking could only
// give up on (the work bound) now end with their true answer. The same holds
// for the operations that a pattern's required character refuses without
// running the graph.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TwinTypes.h"
#include "regex/MatcherTestHooks.h"

namespace {

// The matcher's test hooks (MatcherTestHooks.h).
using Hooks = regex_internal::MatcherTestHooks;

int lengthOf(const std::string& text) { return static_cast<int>(text.size()); }

// Stack of the threads that run searches recursing once per character of a
// 10,000-character text.
constexpr std::size_t kDeepStackBytes = 256 * 1024 * 1024;

template <class Twin>
class MemoTest : public testing::Test {
 protected:
  using P = typename Twin::PatternT;
  using M = typename Twin::MatcherT;
  using Mode = regex_internal::MemoMode;

  // Everything an operation sequence leaves to the caller: each result and
  // the records of every capturing group after it.
  struct Trace {
    std::vector<int> values;
    bool exhausted = false;
  };

  static void records(M* m, Trace& trace) {
    for (int g = 0; g < m->capturingCount(); ++g) {
      trace.values.push_back(m->groupStart(g));
      trace.values.push_back(m->groupEnd(g));
    }
  }

  // Whole-text match, then a find sequence, on one matcher in one mode.
  static Trace run(P* pattern, const std::string& text, Mode mode, bool requiredFilter = true) {
    Trace trace;
    M* m = pattern->createMatcher(Twin::text(text));
    Hooks::setMemoMode(*m, mode);
    Hooks::setRequiredCharFilter(*m, requiredFilter);
    trace.values.push_back(m->matches() ? 1 : 0);
    trace.exhausted = trace.exhausted || m->exhausted();
    records(m, trace);
    bool found = m->findFirst();
    for (int finds = 0; finds < 12; ++finds) {
      trace.exhausted = trace.exhausted || m->exhausted();
      trace.values.push_back(found ? 1 : 0);
      records(m, trace);
      if (!found) break;
      found = m->findNext();
    }
    delete m;
    return trace;
  }

  // Compares memoized and plain backtracking over every text; returns how
  // many texts plain backtracking answered (the others reached its bound).
  static int compare(const std::string& patternText, const std::vector<std::string>& texts) {
    P* pattern = P::compile(Twin::text(patternText), 0);
    EXPECT_NE(nullptr, pattern) << patternText;
    if (pattern == nullptr) return 0;
    int answered = 0;
    for (const std::string& text : texts) {
      const Trace plain = run(pattern, text, Mode::kOff);
      const Trace memo = run(pattern, text, Mode::kFromFirstVisit);
      const Trace inSet = run(pattern, text, Mode::kSetFromFirstVisit);
      EXPECT_FALSE(memo.exhausted) << patternText << " on " << text;
      EXPECT_EQ(memo.values, inSet.values) << patternText << " on \"" << text << "\"";
      if (plain.exhausted) continue;
      ++answered;
      EXPECT_EQ(plain.values, memo.values) << patternText << " on \"" << text << "\"";
    }
    delete pattern;
    return answered;
  }

  static M* matcher(P* pattern, const std::string& text) { return pattern->createMatcher(Twin::text(text)); }
};

using Twins = testing::Types<regex_test::NarrowTwin, regex_test::WideTwin>;
TYPED_TEST_SUITE(MemoTest, Twins);

// Every text over the alphabet up to the given length, and a few longer
// random ones.
std::vector<std::string> textsOver(const std::string& alphabet, std::size_t maxLength) {
  std::vector<std::string> texts{""};
  for (std::size_t begin = 0; begin < texts.size(); ++begin) {
    if (texts[begin].size() == maxLength) continue;
    for (char c : alphabet) texts.push_back(texts[begin] + c);
  }
  std::mt19937 random(11);
  for (int n = 0; n < 24; ++n) {
    std::string text;
    const std::size_t length = 12 + random() % 30;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  return texts;
}

TYPED_TEST(MemoTest, GroupRecordsStayThoseOfPlainBacktracking) {
  struct Row {
    const char* pattern;
    const char* alphabet;
  };
  const std::vector<Row> rows = {
      // Nested quantified groups.
      {"((a+)b?)*a", "ab"},
      {"(a(b)?)+", "ab"},
      {"((ab|a)(b*))*c", "abc"},
      {"(a*)*b", "ab"},
      {"((a|b)*)*c", "abc"},
      {"(?:(a)|(b))+?(a)", "ab"},
      // Lazy inside greedy, greedy inside lazy.
      {"((a+?)(b|a)*?)*a", "ab"},
      {"(a|b)*?(a+)(b*)", "ab"},
      {"((a|ab)*?b)+", "ab"},
      {"(a.*?b)*(c)", "abc"},
      // Alternation inside loops.
      {"(a|ab|b)*(b)", "ab"},
      {"((a)|(b)|(ab))*c", "abc"},
      {"(?:(a)|b)*a", "ab"},
      {"(a|aa)*b", "ab"},
      // Counted loops, inside and around other repetitions.
      {"((a|b){2,3})*c", "abc"},
      {"(a|ab){1,3}b", "ab"},
      {"((a)|b){0,4}a", "ab"},
      {"(a{1,2}b?){2}", "ab"},
      {"((a|b)*c){2,}", "abc"},
      {"((a|b){1,2}){1,3}b", "ab"},
      // A maximum below the minimum: the loop runs exactly min times.
      {"(?:ab?){2,1}c", "abc"},
      {"(a|ab){3,1}b", "ab"},
      {"((a|b){2,1})*c", "abc"},
      {"(a(b)?){2,0}?", "ab"},
      // Counts from the minimum on in one row of smallest failed counts:
      // greedy, lazy, unbounded inside bounded, bounded inside bounded,
      // and fixed counts of more than 64.
      {"(a|ab){0,20}b", "ab"},
      {"(a|ab){2,40}?b", "ab"},
      {"((a|b)*c){1,30}a", "abc"},
      {"((a|b){1,20}c){1,20}", "abc"},
      {"(?:(a)|b|ab){1,100}b", "ab"},
      {"(a|aa){65}", "ab"},
      {"^(\\w+\\s?){1,100}$", "a !"},
      {"(?:a|b|c|d){1,64}c", "abcd"},
      // Possessive and atomic parts.
      {"(a|b)*+a", "ab"},
      {"((a|b)*+b)*c", "abc"},
      {"(a+)++b", "ab"},
      {"a*+(a|b)", "ab"},
      {"(?:(?>a|ab))*b", "ab"},
      {"(?>(a)|ab)(b)", "ab"},
      // Look-around and anchors around repetitions.
      {"((?=(a))a|b)*c", "abc"},
      {"(a|b)*(?=b)", "ab"},
      {"(?:a|b)*\\b(a)", "ab "},
      {"(a|b)*$", "ab"},
      // Repetitions of one character.
      {"a*a*b", "ab"},
      {"(.*)(a|b)(.*)", "ab"},
      {"a.{0,3}b", "ab"},
      {"(a+?)(a*)b", "ab"},
      {"(?:a+?b)*c", "abc"},
      {"(a{17,}|b)*a{17}", "ab"},
      {"(a[ab]{0,3}?)+b", "ab"},
      // Back-references: the states after them are not remembered.
      {"(a|b)*\\1", "ab"},
      {"((a)|b)*\\2", "ab"},
      {"(a*)b\\1", "ab"},
      // "\\G", whose anchor moves after a search's first try.
      {"(?:a|\\G)*(b)", "ab"},
      {"(\\Ga|b)+", "ab"},
  };
  for (const Row& row : rows) {
    const int answered = this->compare(row.pattern, textsOver(row.alphabet, row.alphabet[2] ? 5 : 7));
    EXPECT_LT(0, answered) << row.pattern;
  }
}

TYPED_TEST(MemoTest, SearchesBeyondTheWorkBoundEndWithTheirTrueAnswer) {
  using P = typename TestFixture::P;
  // A bounded gap: the plain search over every start costs far more than
  // the work bound.
  {
    P* pattern = P::compile(TypeParam::text("x.{0,3000}y"), 0);
    auto* m = this->matcher(pattern, std::string(10000, 'x') + "y");
    EXPECT_TRUE(m->findFirst());
    EXPECT_EQ(6999, m->groupStart(0));
    EXPECT_EQ(10001, m->groupEnd(0));
    EXPECT_FALSE(m->exhausted());
    delete m;
    delete pattern;
  }
  // A lazy run retried from every start: quadratic scanning that the
  // work bound used to cut short.
  {
    std::string text;
    while (text.size() < 100000) text += "aa=";
    P* pattern = P::compile(TypeParam::text("[a=]+?x|(?<!b)c{2,}+"), 0);
    auto* m = this->matcher(pattern, text);
    EXPECT_FALSE(m->findFirst());
    EXPECT_FALSE(m->exhausted());
    m->setText(TypeParam::text(text + "x"));
    EXPECT_TRUE(m->findFirst());
    EXPECT_EQ(0, m->groupStart(0));
    delete m;
    delete pattern;
  }
  // A long minimum count read again from every start.
  {
    P* pattern = P::compile(TypeParam::text("a{3000}b"), 0);
    auto* m = this->matcher(pattern, std::string(100000, 'a'));
    EXPECT_FALSE(m->findFirst());
    EXPECT_FALSE(m->exhausted());
    m->setText(TypeParam::text(std::string(100000, 'a') + "b"));
    EXPECT_TRUE(m->findFirst());
    EXPECT_EQ(97000, m->groupStart(0));
    delete m;
    delete pattern;
  }
  // Exponential under plain backtracking. The recursion through a group
  // loop grows with the text it matches, so these run on a stack that the
  // sanitizers' larger frames fit in too.
  regex_test::runOnStack(kDeepStackBytes, [this] {
    for (const char* text : {"(a|aa)*b", "(a+)+b", "(?:a*)*b", "(a|a?)+b"}) {
      SCOPED_TRACE(text);
      P* pattern = P::compile(TypeParam::text(text), 0);
      auto* m = this->matcher(pattern, std::string(10000, 'a') + "!");
      EXPECT_FALSE(m->findFirst());
      EXPECT_FALSE(m->exhausted());
      EXPECT_FALSE(m->matches());
      EXPECT_FALSE(m->exhausted());
      m->setText(TypeParam::text(std::string(10000, 'a') + "b"));
      EXPECT_TRUE(m->matches());
      delete m;
      delete pattern;
    }
  });
}

// Texts of n letters from the alphabet, for n in lengths, some regular and
// some random.
std::vector<std::string> longTexts(const std::string& alphabet, const std::vector<int>& lengths,
                                   const std::string& tail) {
  std::vector<std::string> texts;
  std::mt19937 random(23);
  for (int n : lengths) {
    texts.push_back(std::string(static_cast<std::size_t>(n), alphabet[0]) + tail);
    std::string mixed;
    for (int i = 0; i < n; ++i) mixed += alphabet[random() % alphabet.size()];
    texts.push_back(mixed + tail);
    texts.push_back(mixed);
  }
  return texts;
}

TYPED_TEST(MemoTest, CountedLoopsOnLongTextsAnswerAsPlainBacktracking) {
  struct Row {
    const char* pattern;
    const char* alphabet;
    const char* tail;
  };
  // Loops of more than 64 counts, with maximum below, at and above the
  // minimum, greedy and lazy, over texts that reach the counts.
  const std::vector<Row> rows = {
      {"(?:ab?){2,1}c", "ab", "c"},
      {"(?:ab?){70,65}c", "ab", "c"},
      {"(a|aa){65}b", "a", "b"},
      {"(a|aa){1,100}b", "a", "b"},
      {"(a|aa){1,100}?b", "ab", "b"},
      {"(a|ab){30,90}(b)", "ab", "b"},
      {"^(\\w+\\s?){1,100}$", "a b", ""},
      {"^([a-z0-9]+[-.]?){1,253}$", "a1.-", ""},
      {"((a|b){1,70}c){1,3}", "abc", "c"},
      {"(?:a|b|c|d|e|f){1,64}x", "abcdef", "x"},
  };
  for (const Row& row : rows) {
    const int answered =
        this->compare(row.pattern, longTexts(row.alphabet, {1, 2, 3, 40, 64, 65, 66, 99, 100, 101, 130, 300}, row.tail));
    EXPECT_LT(20, answered) << row.pattern;
  }
}

TYPED_TEST(MemoTest, CountedLoopsEndWithTheirTrueAnswer) {
  using P = typename TestFixture::P;
  struct Row {
    const char* pattern;
    std::string text;
    bool found;
    int start;
  };
  std::string letters;
  while (letters.size() < 100000) letters += "abcdefghijkl";
  // Searches that used to reach the work bound (loops of more than 64
  // counts; a memo that filled its set of failed states) or to give a
  // wrong answer (a maximum below the minimum).
  const std::vector<Row> rows = {
      {"(?:ab?){2,1}c", std::string(303, 'a') + "c", true, 301},
      {"^(\\w+\\s?){1,100}$", std::string(40, 'a') + "!", false, -1},
      {"^([a-z0-9]+[-.]?){1,253}$", std::string(200, 'a') + "!", false, -1},
      {"(a|aa){1,100}b", std::string(200, 'a') + "!b", false, -1},
      {"(?:a|aa){65}b", std::string(200, 'a') + "!b", false, -1},
      {"(?:a|aa){65}b", std::string(200, 'a') + "b", true, 70},
      {"(?:a|b|c|d|e|f|g|h|i|j|k|l){1,64}x", "x" + letters + "y", false, -1},
      {"(?:a|b|c|d|e|f|g|h|i|j|k|l){1,64}x", "x" + letters + "x", true, lengthOf(letters) + 1 - 64},
  };
  regex_test::runOnStack(kDeepStackBytes, [&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.pattern);
      P* pattern = P::compile(TypeParam::text(row.pattern), 0);
      ASSERT_NE(nullptr, pattern);
      auto* m = this->matcher(pattern, row.text);
      EXPECT_EQ(row.found, m->findFirst());
      EXPECT_FALSE(m->exhausted());
      EXPECT_EQ(row.start, m->groupStart(0));
      delete m;
      delete pattern;
    }
  });
}

TYPED_TEST(MemoTest, LongInventoryLineWithManyFieldsMatches) {
  using P = typename TestFixture::P;
  // The inventory line pattern of the Emulex kit over a line of about 5 KB
  // that ends in a long list of short fields whose names end like the
  // pattern's: each ".*NAME=" run gives them back one at a time, and each
  // time the rest of the pattern searches the line again.
  const std::string patternText =
      "HBA=(.+),.*PCI ID=(\\w{1,4}),.*VID=(\\w{1,4}),.*SSID=(\\w{1,4}),"
      ".*SVID=(\\w{1,4}),.*Firmware=(.+),.*Boot Code=([\\w\\.]+).*";
  std::string line =
      "HBA=LPe32002-M2, Port WWN=10:00:00:10:9b:5e:6f:70, PCI ID=e300, VID=10df, SSID=e310, SVID=10df, "
      "Firmware=12.8.614.23, Boot Code=12.8.614.23, Link=Up, Flags=";
  while (line.size() < 5000) line += "SSID=1,SVID=1,";
  P* pattern = P::compile(TypeParam::text(patternText), P::DotAll);
  ASSERT_NE(nullptr, pattern);
  auto* m = this->matcher(pattern, line);
  ASSERT_TRUE(m->matches());
  EXPECT_EQ("e300", TypeParam::bytes(m->group(2)));
  EXPECT_EQ("10df", TypeParam::bytes(m->group(3)));
  EXPECT_EQ("e310", TypeParam::bytes(m->group(4)));
  EXPECT_EQ("12.8.614.23", TypeParam::bytes(m->group(7)));
  // Without memoization the same line reaches the work bound.
  Hooks::setMemoMode(*m, TestFixture::Mode::kOff);
  EXPECT_FALSE(m->matches());
  EXPECT_TRUE(m->exhausted());
  delete m;
  delete pattern;
}

TYPED_TEST(MemoTest, SearchesThatSkipAheadFindWhatEveryPositionWould) {
  using P = typename TestFixture::P;
  // The same pattern behind a look-ahead that always passes has neither a
  // literal prefix nor a leading character test, so its search tries every
  // position; both must find the same matches with the same records.
  const std::vector<const char*> patterns = {
      "abc", "ab+c", "a[bc]+d", "[0-9]+\\.[0-9]+", "(b)(c)?", "[ab]c|ca", "(?:ab|ac)(c*)", "\\w{2}(c)",
      // Several leading characters tested before a try, and a leading run
      // passed over after a failed try.
      "[0-9a-d]{2}(:[0-9a-d]{2}){2}", "(?:a[bc]){2,}d", "[a-c]{2}\\.?1", "(\\d+)\\.(\\d+)", "a+?(b)", "a++b",
      "(a+)(?<=aa)b", "[ab]+\\bc", "[ab]{2,}+c", "[a-d]+(a|b)\\.", "(\\d+):\\1", "(a|\\d)+\\G1", "\\d+:?",
      // A leading run that the continuation's first character must end.
      "\\d{2,}\\.\\d", "[ab]+?:", "[a-c]++\\d", "(1+)(2|:)", "[12]{5,}:",
  };
  std::mt19937 random(5);
  std::vector<std::string> texts{"", "abc", "aabcabc", "1.2a3.45", "ab:cd:12:a", "aab1:1aab", "aaaab", "12:12", "12:2", "1.12.1", "ab:a1", "1212:21212:"};
  for (int n = 0; n < 40; ++n) {
    std::string text;
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) text += "abcd.12:"[random() % 8];
    texts.push_back(text);
  }
  for (const char* patternText : patterns) {
    P* direct = P::compile(TypeParam::text(patternText), 0);
    P* everywhere = P::compile(TypeParam::text(std::string("(?!\\x01)") + patternText), 0);
    ASSERT_NE(nullptr, direct);
    ASSERT_NE(nullptr, everywhere);
    for (const std::string& text : texts) {
      const auto expected = TestFixture::run(everywhere, text, TestFixture::Mode::kOn);
      EXPECT_EQ(expected.values, TestFixture::run(direct, text, TestFixture::Mode::kOn).values)
          << patternText << " on \"" << text << "\"";
    }
    delete direct;
    delete everywhere;
  }
}

TYPED_TEST(MemoTest, RecordsLeftByAFailedTryAreClearedBeforeTheNext) {
  using P = typename TestFixture::P;
  // At 0 the look-ahead records group 1 and the try then fails; the match
  // at 2 takes the other branch, where group 1 takes no part.
  P* pattern = P::compile(TypeParam::text("(?=(a))ab|b"), 0);
  auto* m = this->matcher(pattern, "acb");
  ASSERT_TRUE(m->findFirst());
  EXPECT_EQ(2, m->groupStart(0));
  EXPECT_EQ(-1, m->groupStart(1));
  EXPECT_EQ(-1, m->groupEnd(1));
  delete m;
  delete pattern;
}

TYPED_TEST(MemoTest, RequiredCharacterRefusesOnlyWhatTheGraphWouldFail) {
  using P = typename TestFixture::P;
  using Mode = typename TestFixture::Mode;
  struct Row {
    const char* pattern;
    unsigned long flags;
  };
  // Patterns whose top-level sequence holds plain characters, beside parts
  // that make other characters optional: each text without one of them
  // must end as the full search ends, records and find sequence included.
  const std::vector<Row> rows = {
      {"(a|aa)*b", 0},
      {"(a+)+b", 0},
      {"x.{0,3}y", 0},
      {"a(b)?c", 0},
      {"(b)*c", 0},
      {"b?c{0,2}a", 0},
      {"(?:b|)c", 0},
      {"(a|b)(c|)", 0},
      {"ab|cb", 0},
      {"(a)|b(c)", 0},
      {"a+b+c", 0},
      {"[ab]c", 0},
      {"a\\Qbc\\E", 0},
      {"a\\.?c", 0},
      {"bac", 0},
      {"b.c", 0},
      {"b.*c.*", P::DotAll},
      // Case-insensitive characters need no exact occurrence.
      {"ab", P::IgnoreCase},
      {"a(?i)b", 0},
      {"a(?i:b)c", 0},
      {"(?i:a)b", 0},
      // Anchors and boundaries add no character.
      {"^a$b", P::MultiLine},
      {"\\Gab", 0},
      {"(?:a|\\G)*(b)", 0},
      {"a\\bc", 0},
      // Back-references: the text a group took is not known in advance.
      {"(a)\\1c", 0},
      {"(a|aa)*\\1b", 0},
      // Look-around and atomic groups: a failed try may leave records.
      {"(?=(c)|)a?b", 0},
      {"(?=(c)|)x?b|xb", 0},
      {"(?>(a)|ab)c", 0},
      {"(?<=a)b", 0},
      {"(?!(a))bc", 0},
  };
  const std::vector<std::string> texts = textsOver("abcxy", 5);
  for (const Row& row : rows) {
    P* pattern = P::compile(TypeParam::text(row.pattern), row.flags);
    ASSERT_NE(nullptr, pattern) << row.pattern;
    for (const std::string& text : texts) {
      const auto full = TestFixture::run(pattern, text, Mode::kOn, false);
      const auto refused = TestFixture::run(pattern, text, Mode::kOn, true);
      if (full.exhausted) continue;
      EXPECT_EQ(full.values, refused.values) << row.pattern << " on \"" << text << "\"";
    }
    delete pattern;
  }
  // The refusal really runs: a search that the work bound would stop ends
  // at once with a true "no match".
  P* pattern = P::compile(TypeParam::text("(a|aa)*\\1b"), 0);
  auto* m = this->matcher(pattern, std::string(64, 'a'));
  EXPECT_FALSE(m->findFirst());
  EXPECT_FALSE(m->exhausted());
  EXPECT_FALSE(m->matches());
  EXPECT_FALSE(m->exhausted());
  Hooks::setRequiredCharFilter(*m, false);
  EXPECT_FALSE(m->findFirst());
  EXPECT_TRUE(m->exhausted());
  // A refused operation says nothing of the one before it.
  Hooks::setRequiredCharFilter(*m, true);
  EXPECT_FALSE(m->matches());
  EXPECT_FALSE(m->exhausted());
  delete m;
  delete pattern;
}

TYPED_TEST(MemoTest, BackReferencesKeepTheWorkBound) {
  using P = typename TestFixture::P;
  // States before a back-reference cannot be remembered: the search ends at
  // the bound, and says so. The text holds the "b" that every match needs,
  // so that the search runs.
  P* pattern = P::compile(TypeParam::text("(a|aa)*\\1b"), 0);
  auto* m = this->matcher(pattern, std::string(64, 'a') + "!b");
  EXPECT_FALSE(m->findFirst());
  EXPECT_TRUE(m->exhausted());
  m->setText(TypeParam::text("aaab"));
  EXPECT_TRUE(m->findFirst());
  EXPECT_FALSE(m->exhausted());
  delete m;
  delete pattern;
}

}  // namespace
