// Matcher operations of both twins: whole-text match against find, the find
// sequence and its empty matches, group access out of range, replacement
// expansion, the independence of patterns and matchers, and matchers of one
// pattern on several threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "TwinTypes.h"
#include "regex/NFANode.h"

namespace {

template <class Twin>
class MatcherTest : public testing::Test {
 protected:
  using P = typename Twin::PatternT;
  using M = typename Twin::MatcherT;
  using S = typename Twin::String;

  void TearDown() override {
    delete matcher_;
    delete pattern_;
  }
  M* make(const std::string& pattern, const std::string& text, unsigned long flags = 0) {
    pattern_ = P::compile(Twin::text(pattern), flags);
    EXPECT_NE(nullptr, pattern_);
    matcher_ = pattern_->createMatcher(Twin::text(text));
    return matcher_;
  }
  std::string group(int g) { return Twin::bytes(matcher_->group(g)); }
  // Start indices of every match of a find sequence from a reset.
  std::vector<int> findStarts() {
    std::vector<int> starts;
    matcher_->reset();
    while (matcher_->findNext()) starts.push_back(matcher_->groupStart(0));
    return starts;
  }

  P* pattern_ = nullptr;
  M* matcher_ = nullptr;
};

using Twins = testing::Types<regex_test::NarrowTwin, regex_test::WideTwin>;
TYPED_TEST_SUITE(MatcherTest, Twins);

TYPED_TEST(MatcherTest, MatchInTheMiddleIsFoundButIsNoWholeMatch) {
  auto* m = this->make("b+", "abbc");
  EXPECT_FALSE(m->matches());
  EXPECT_EQ("", this->group(0));
  EXPECT_EQ(-1, m->groupEnd(0));
  EXPECT_TRUE(m->findFirst());
  EXPECT_EQ("bb", this->group(0));
  EXPECT_EQ(1, m->groupStart(0));
  EXPECT_EQ(3, m->groupEnd(0));
}

TYPED_TEST(MatcherTest, FailedWholeMatchLeavesTheSameRecordsWhateverRefusedIt) {
  // "x" is refused by its first character before the graph runs; "(?!y)x"
  // runs the graph. Both leave group 0 starting at 0 and not ended.
  for (const char* pattern : {"x", "(?!y)x", "(x)"}) {
    auto* m = this->make(pattern, "ab");
    EXPECT_FALSE(m->matches()) << pattern;
    EXPECT_EQ(0, m->groupStart(0)) << pattern;
    EXPECT_EQ(-1, m->groupEnd(0)) << pattern;
    EXPECT_EQ("", this->group(0)) << pattern;
    delete this->matcher_;
    delete this->pattern_;
    this->matcher_ = nullptr;
    this->pattern_ = nullptr;
  }
}

TYPED_TEST(MatcherTest, RefusalByLiteralPrefixLeavesTheRecordsTheGraphWould) {
  using P = typename TypeParam::PatternT;
  // A text without the pattern's literal prefix is refused before the graph
  // runs; the same pattern behind a look-ahead that always passes runs the
  // graph. Through a sequence of texts, refused and matching, both matchers
  // must hold the same records after every match.
  struct Row {
    const char* pattern;
    std::vector<const char*> texts;
  };
  const std::vector<Row> rows = {
      {"abc", {"abd", "abc", "", "ab", "abc"}},
      {"(ab)c", {"abx", "abc", "xbc", "abc"}},
      {"a(b)(c)d.*", {"abce", "abcdz", "abcx", "a"}},
      {"(?:ab)(c)+", {"ab", "abcc", "abd", "abc"}},
  };
  for (const Row& row : rows) {
    P* direct = P::compile(TypeParam::text(row.pattern), 0);
    P* viaGraph = P::compile(TypeParam::text(std::string("(?!\\x01)") + row.pattern), 0);
    ASSERT_NE(nullptr, direct);
    ASSERT_NE(nullptr, viaGraph);
    auto* m = direct->createMatcher(TypeParam::text(""));
    auto* g = viaGraph->createMatcher(TypeParam::text(""));
    for (const char* text : row.texts) {
      SCOPED_TRACE(std::string(row.pattern) + " on " + text);
      m->setText(TypeParam::text(text));
      g->setText(TypeParam::text(text));
      EXPECT_EQ(g->matches(), m->matches());
      ASSERT_EQ(g->capturingCount(), m->capturingCount());
      for (int group = 0; group < m->capturingCount(); ++group) {
        EXPECT_EQ(g->groupStart(group), m->groupStart(group)) << group;
        EXPECT_EQ(g->groupEnd(group), m->groupEnd(group)) << group;
      }
      // A reset after the match clears them alike.
      m->reset();
      g->reset();
      for (int group = 0; group < m->capturingCount(); ++group) {
        EXPECT_EQ(-1, m->groupStart(group)) << group;
        EXPECT_EQ(-1, m->groupEnd(group)) << group;
      }
      EXPECT_EQ(g->matches(), m->matches());
      EXPECT_EQ(g->groupStart(0), m->groupStart(0));
    }
    delete m;
    delete g;
    delete direct;
    delete viaGraph;
  }
}

TYPED_TEST(MatcherTest, EmptyMatchesAreFoundOncePerIndexButNotAtTheEnd) {
  this->make("x*", "abc");
  EXPECT_EQ((std::vector<int>{0, 1, 2}), this->findStarts());
  EXPECT_EQ((std::vector<std::string>{"", "", ""}), regex_test::bytesOf<TypeParam>(this->matcher_->findAll()));
}

TYPED_TEST(MatcherTest, FindAfterAnEmptyMatchMovesOn) {
  this->make("a*", "baa");
  EXPECT_EQ((std::vector<std::string>{"", "aa"}), regex_test::bytesOf<TypeParam>(this->matcher_->findAll()));
}

TYPED_TEST(MatcherTest, EmptyTextGivesOneEmptyFind) {
  auto* m = this->make("x*", "");
  EXPECT_TRUE(m->findFirst());
  EXPECT_EQ(0, m->groupStart(0));
  EXPECT_FALSE(m->findNext());
}

TYPED_TEST(MatcherTest, FindNextAfterTheSequenceEndedStaysFalseUntilReset) {
  auto* m = this->make("a", "aba");
  EXPECT_TRUE(m->findNext());
  EXPECT_TRUE(m->findNext());
  EXPECT_FALSE(m->findNext());
  EXPECT_FALSE(m->findNext());
  EXPECT_FALSE(m->findNext());
  m->reset();
  EXPECT_TRUE(m->findNext());
  EXPECT_EQ(0, m->groupStart(0));
}

TYPED_TEST(MatcherTest, FailedFindFirstEndsTheSequence) {
  auto* m = this->make("a", "a");
  EXPECT_TRUE(m->findFirst());
  m->setText(TypeParam::text("b"));
  EXPECT_FALSE(m->findFirst());
  EXPECT_FALSE(m->findNext());
}

TYPED_TEST(MatcherTest, SetTextRestartsTheSequenceAtIndexZero) {
  auto* m = this->make("a", "xxa");
  EXPECT_TRUE(m->findNext());
  EXPECT_EQ(2, m->groupStart(0));
  m->setText(TypeParam::text("ab"));
  EXPECT_EQ("ab", TypeParam::bytes(m->text()));
  EXPECT_TRUE(m->findNext());
  EXPECT_EQ(0, m->groupStart(0));
}

TYPED_TEST(MatcherTest, EndOfPreviousMatchAnchorsSuccessiveFinds) {
  this->make("\\Ga", "aaba");
  EXPECT_EQ((std::vector<std::string>{"a", "a"}), regex_test::bytesOf<TypeParam>(this->matcher_->findAll()));
}

TYPED_TEST(MatcherTest, GroupsWithAndWithoutGroupZero) {
  auto* m = this->make("abc", "abc");
  EXPECT_TRUE(m->matches());
  EXPECT_TRUE(m->groups(false).empty());
  EXPECT_EQ((std::vector<std::string>{"abc"}), regex_test::bytesOf<TypeParam>(m->groups(true)));
  delete this->matcher_;
  delete this->pattern_;
  m = this->make("(a)(b)?(c)", "ac");
  EXPECT_TRUE(m->matches());
  EXPECT_EQ((std::vector<std::string>{"a", "", "c"}), regex_test::bytesOf<TypeParam>(m->groups(false)));
}

TYPED_TEST(MatcherTest, GroupNumbersOutOfRange) {
  auto* m = this->make("(a)", "a");
  // Before any match the capturing groups report 0 and the empty text.
  EXPECT_EQ(0, m->groupStart(0));
  EXPECT_EQ(0, m->groupEnd(1));
  EXPECT_EQ("", this->group(0));
  EXPECT_TRUE(m->matches());
  EXPECT_EQ(-1, m->groupStart(-1));
  EXPECT_EQ(-1, m->groupEnd(-1));
  EXPECT_EQ(-1, m->groupStart(2));
  EXPECT_EQ(-1, m->groupEnd(2));
  EXPECT_EQ("", this->group(2));
  EXPECT_EQ("", this->group(-1));
  EXPECT_EQ("a", this->group(1));
}

TYPED_TEST(MatcherTest, ReplacementExpansion) {
  auto* m = this->make("(a)(b)", "ab");
  ASSERT_TRUE(m->matches());
  struct Row {
    const char* replacement;
    const char* expanded;
  };
  const Row rows[] = {
      {"[\\1|\\2]", "[a|b]"},
      {"\\0", "ab"},
      {"\\12", ""},          // group 12: none
      {"\\01x", "ax"},       // the digits 0 and 1: group 1
      {"\\k", "k"},          // a letter stands for itself
      {"\\\\", "\\"},        // two backslashes give one
      {"end\\", "end\\"},    // a trailing backslash stays
      {"\\99999999999", ""}, // a number beyond int names no group
      {"plain", "plain"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expanded, TypeParam::bytes(m->expandReplacement(TypeParam::text(row.replacement))))
        << row.replacement;
  }
}

TYPED_TEST(MatcherTest, PatternsAndMatchersAreIndependent) {
  using P = typename TypeParam::PatternT;
  P* first = P::compile(TypeParam::text("(a+)"), 0);
  P* second = P::compile(TypeParam::text("(a+)"), 0);
  auto* m1 = first->createMatcher(TypeParam::text("aa"));
  auto* m2 = first->createMatcher(TypeParam::text("aaa"));
  EXPECT_TRUE(m1->matches());
  EXPECT_TRUE(m2->matches());
  EXPECT_EQ("aa", TypeParam::bytes(m1->group(1)));
  EXPECT_EQ("aaa", TypeParam::bytes(m2->group(1)));
  delete m1;
  delete m2;
  delete first;
  EXPECT_TRUE(second->matches(TypeParam::text("a")));
  EXPECT_FALSE(second->matches(TypeParam::text("b")));
  delete second;
}

// The analyses a pattern's matchers share (the memo plan, the search plan)
// are built by the first matcher that needs them; matchers of one pattern on
// several threads (a pattern from the shared cache) may all need them at
// once, and each must get the same answers as a matcher alone.
TYPED_TEST(MatcherTest, MatchersOnSeveralThreadsAnswerAsOneAlone) {
  using P = typename TypeParam::PatternT;
  constexpr int kThreads = 8;
  struct Row {
    const char* pattern;
    std::string text;
  };
  const Row rows[] = {
      {"(a|aa)*b", std::string(22, 'a') + "!b"},          // memo plan, leading loop
      {"(?:ab|cd)*e|[x-z]{2}", "abcdxyzabcde"},           // start filter
      {"a+b", std::string(30, 'a') + "c" + std::string(9, 'a') + "b"},  // leading chain
      {"adapter|firmware|update", "firm update adapter"},  // start filter of words
  };
  // Whole-text match, then every find's start, of a new matcher.
  const auto answers = [](P* pattern, const std::string& text) {
    auto* m = pattern->createMatcher(TypeParam::text(text));
    std::vector<int> answer{m->matches() ? 1 : 0};
    while (m->findNext()) answer.push_back(m->groupStart(0));
    delete m;
    return answer;
  };
  for (const Row& row : rows) {
    P* alone = P::compile(TypeParam::text(row.pattern), 0);
    const std::vector<int> expected = answers(alone, row.text);
    delete alone;
    P* shared = P::compile(TypeParam::text(row.pattern), 0);
    std::vector<std::vector<int>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] { got[t] = answers(shared, row.text); });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(expected, got[t]) << row.pattern << " thread " << t;
    delete shared;
  }
}

TYPED_TEST(MatcherTest, FlagsAndPatternTextAreThoseGivenToCompile) {
  using P = typename TypeParam::PatternT;
  P* p = P::compile(TypeParam::text("(?i)a(?m)b"), P::DotAll | P::UnixLines);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(P::DotAll | P::UnixLines, p->flags());
  EXPECT_EQ("(?i)a(?m)b", TypeParam::bytes(p->patternText()));
  delete p;
}

TYPED_TEST(MatcherTest, FlagConstants) {
  using P = typename TypeParam::PatternT;
  EXPECT_EQ(1ul, P::IgnoreCase);
  EXPECT_EQ(2ul, P::Literal);
  EXPECT_EQ(4ul, P::DotAll);
  EXPECT_EQ(8ul, P::MultiLine);
  EXPECT_EQ(16ul, P::UnixLines);
}

TYPED_TEST(MatcherTest, OneShotMatchAndInstanceMatch) {
  using P = typename TypeParam::PatternT;
  EXPECT_TRUE(P::matches(TypeParam::text("\\d+"), TypeParam::text("2024"), 0));
  EXPECT_FALSE(P::matches(TypeParam::text("\\d+"), TypeParam::text("20a4"), 0));
  EXPECT_FALSE(P::matches(TypeParam::text("\\d+"), TypeParam::text(""), 0));
  P* p = P::compile(TypeParam::text("v\\d"), P::IgnoreCase);
  EXPECT_TRUE(p->matches(TypeParam::text("V1")));
  EXPECT_FALSE(p->matches(TypeParam::text("V12")));
  EXPECT_TRUE(p->matches(TypeParam::text("v2")));
  delete p;
}

TYPED_TEST(MatcherTest, NodesRegisteredFromOutsideAreOwnedOnce) {
  // registerNode takes nodes made by new; the pattern deletes each once,
  // also when it is entered twice (the sanitizer build checks both).
  using P = typename TypeParam::PatternT;
  P* p = P::compile(TypeParam::text("a"), 0);
  using Node = typename std::remove_pointer<decltype(p->registerNode(nullptr))>::type;
  Node* extra = new typename std::conditional<std::is_same<P, Pattern>::value, NFAAcceptNode, NFAAcceptUNode>::type();
  EXPECT_EQ(extra, p->registerNode(extra));
  EXPECT_EQ(extra, p->registerNode(extra));
  EXPECT_TRUE(p->matches(TypeParam::text("a")));
  delete p;
}

TYPED_TEST(MatcherTest, RecordsOfAFailedAttemptAreRestored) {
  // The first branch sets group 1's start, then fails: the head puts the
  // start back, so the group reads as unset.
  auto* m = this->make("(a)x|ab", "ab");
  EXPECT_TRUE(m->matches());
  EXPECT_EQ(-1, m->groupStart(1));
  EXPECT_EQ("", this->group(1));
}

}  // namespace

namespace {

TYPED_TEST(MatcherTest, GroupRecordsBeyondTheMatchersOwnSlots) {
  // Eleven capturing and four non-capturing groups need more record slots
  // than a matcher keeps inside itself; every record still reads back.
  auto* m = this->make("(a)(b)(c)(d)(?:e)(f)(g)(?:h)(i)(j)(?:k)(l)((?:m)n)(o)", "abcdefghijklmno");
  ASSERT_TRUE(m->matches());
  const std::vector<std::string> expected = {"abcdefghijklmno", "a", "b", "c", "d", "f", "g",
                                             "i", "j", "l", "mn", "o"};
  ASSERT_EQ(static_cast<int>(expected.size()), m->capturingCount());
  for (int g = 0; g < static_cast<int>(expected.size()); ++g) EXPECT_EQ(expected[g], this->group(g)) << g;
  auto* again = this->pattern_->createMatcher(TypeParam::text("abcdefghijklmnoabcdefghijklmno"));
  EXPECT_TRUE(again->findFirst());
  EXPECT_TRUE(again->findNext());
  EXPECT_EQ(15, again->groupStart(0));
  EXPECT_EQ("mn", TypeParam::bytes(again->group(10)));
  delete again;
}

}  // namespace

TEST(MatcherWideTest, CaseInsensitiveClassAboveTheByteRange) {
  // Members above 255 are folded as the class is built; two that fold alike
  // become one member, and each still matches.
  const std::wstring pattern = L"[\\x0101\\x0100\\x0143]";
  for (wchar_t c : {wchar_t(0x100), wchar_t(0x101), wchar_t(0x143)}) {
    EXPECT_TRUE(UPattern::matches(pattern, std::wstring(1, c), UPattern::IgnoreCase)) << c;
  }
  EXPECT_FALSE(UPattern::matches(pattern, std::wstring(1, wchar_t(0x102)), UPattern::IgnoreCase));
}
