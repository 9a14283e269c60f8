// Split, replace, find-all, find-nth, the compiled-pattern cache and named
// patterns, for both twins.
#include <gtest/gtest.h>

#include "TwinTypes.h"
#include "regex/MatcherTestHooks.h"

namespace {

// The matcher's test hooks (MatcherTestHooks.h).
using Hooks = regex_internal::MatcherTestHooks;

template <class Twin>
class UtilitiesTest : public testing::Test {
 protected:
  using P = typename Twin::PatternT;
  using S = typename Twin::String;

  void TearDown() override {
    P::clearCache();
    P::clearNamedPatterns();
  }
  static S t(const std::string& bytes) { return Twin::text(bytes); }
  static std::vector<std::string> split(const std::string& pattern, const std::string& text, bool keepEmpty,
                                        std::int64_t limit) {
    return regex_test::bytesOf<Twin>(P::split(t(pattern), t(text), keepEmpty, limit, 0));
  }
  static std::string replace(const std::string& pattern, const std::string& text, const std::string& with) {
    return Twin::bytes(P::replace(t(pattern), t(text), t(with), 0));
  }
  static bool registerName(const std::string& name, const std::string& pattern, unsigned long flags = 0) {
    testing::internal::CaptureStderr();
    const bool registered = P::registerNamedPattern(t(name), t(pattern), flags);
    testing::internal::GetCapturedStderr();
    return registered;
  }
  static bool compiles(const std::string& pattern) {
    testing::internal::CaptureStderr();
    P* p = P::compile(t(pattern), 0);
    testing::internal::GetCapturedStderr();
    delete p;
    return p != nullptr;
  }
  static bool matches(const std::string& pattern, const std::string& text) {
    testing::internal::CaptureStderr();
    const bool result = P::matches(t(pattern), t(text), 0);
    testing::internal::GetCapturedStderr();
    return result;
  }
};

using Twins = testing::Types<regex_test::NarrowTwin, regex_test::WideTwin>;
TYPED_TEST_SUITE(UtilitiesTest, Twins);

using Pieces = std::vector<std::string>;

TYPED_TEST(UtilitiesTest, Split) {
  struct Row {
    const char* pattern;
    const char* text;
    bool keepEmpty;
    std::int64_t limit;
    Pieces pieces;
  };
  const Row rows[] = {
      {",", "a,b,c", false, 0, {"a", "b", "c"}},
      {",", "a,b,c", false, 1, {"a", "b,c"}},
      {",", "a,b,c", false, 2, {"a", "b", "c"}},
      {",", ",a,,b,", false, 0, {"a", "b"}},
      {",", ",a,,b,", true, 0, {"", "a", "", "b"}},
      {",", "abc", false, 0, {"abc"}},
      {",", "", false, 0, {}},
      {",", "", true, 0, {}},
      {"x*", "abc", false, 0, {"abc"}},
      {"x*", "abc", true, 0, {"", "a", "b", "c"}},
      {"\\s+", "a  b\tc", false, 0, {"a", "b", "c"}},
      {"(,)", "a,b", false, 0, {"a", "b"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.pieces, this->split(row.pattern, row.text, row.keepEmpty, row.limit))
        << row.pattern << " over " << row.text << " keepEmpty " << row.keepEmpty << " limit " << row.limit;
  }
}

TYPED_TEST(UtilitiesTest, Replace) {
  struct Row {
    const char* pattern;
    const char* text;
    const char* replacement;
    const char* result;
  };
  const Row rows[] = {
      {"a", "banana", "o", "bonono"},
      {"x*", "abc", "-", "-a-b-c"},
      {"(\\w+)@(\\w+)", "me@host you@there", "\\2 at \\1", "host at me there at you"},
      {"z", "abc", "-", "abc"},
      {"b", "abc", "\\\\", "a\\c"},
      {"", "", "-", "-"},  // the empty text holds one empty match
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.result, this->replace(row.pattern, row.text, row.replacement)) << row.pattern;
  }
}

TYPED_TEST(UtilitiesTest, InstanceOperationsReuseThePatternsMatcher) {
  using P = typename TypeParam::PatternT;
  P* p = P::compile(this->t("\\d+"), 0);
  EXPECT_EQ((Pieces{"1", "22", "333"}), regex_test::bytesOf<TypeParam>(p->findAll(this->t("a1b22c333"))));
  EXPECT_EQ((Pieces{"a", "b"}), regex_test::bytesOf<TypeParam>(p->split(this->t("a1b"), false, 0)));
  EXPECT_EQ("a#b#", TypeParam::bytes(p->replace(this->t("a1b22"), this->t("#"))));
  EXPECT_TRUE(p->matches(this->t("42")));
  EXPECT_EQ((Pieces{"7"}), regex_test::bytesOf<TypeParam>(p->findAll(this->t("x7"))));
  delete p;
}

TYPED_TEST(UtilitiesTest, FaultyPatternsGiveEmptyResults) {
  using P = typename TypeParam::PatternT;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(P::findAll(this->t("("), this->t("a"), 0).empty());
  EXPECT_TRUE(P::split(this->t("("), this->t("a"), false, 0, 0).empty());
  EXPECT_EQ("", TypeParam::bytes(P::replace(this->t("("), this->t("a"), this->t("b"), 0)));
  const auto nth = P::findNthMatch(this->t("("), this->t("a"), 0, 0);
  // Each compile of "(" reports twice: the group level and the top level.
  EXPECT_EQ(8, regex_test::reportCount(testing::internal::GetCapturedStderr()));
  EXPECT_EQ("", TypeParam::bytes(nth.first));
  EXPECT_EQ(-1, nth.second);
}

TYPED_TEST(UtilitiesTest, FindAllAndFindNth) {
  using P = typename TypeParam::PatternT;
  EXPECT_EQ((Pieces{"ab", "ab"}), regex_test::bytesOf<TypeParam>(P::findAll(this->t("ab"), this->t("xabyab"), 0)));
  struct Row {
    int n;
    const char* match;
    int start;
  };
  const Row rows[] = {{0, "10", 1}, {1, "2", 4}, {2, "", -1}, {-1, "", -1}, {7, "", -1}};
  for (const Row& row : rows) {
    const auto found = P::findNthMatch(this->t("\\d+"), this->t("v10.2"), row.n, 0);
    EXPECT_EQ(row.match, TypeParam::bytes(found.first)) << row.n;
    EXPECT_EQ(row.start, found.second) << row.n;
  }
}

TYPED_TEST(UtilitiesTest, CacheIsKeyedByTextAlone) {
  using P = typename TypeParam::PatternT;
  P* first = P::compileCached(this->t("ab"), 0);
  P* again = P::compileCached(this->t("ab"), P::IgnoreCase);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, again);
  EXPECT_EQ(0ul, again->flags());
  EXPECT_FALSE(again->matches(this->t("AB")));
  EXPECT_EQ(1u, P::compiledPatternCache.size());
  P::clearCache();
  EXPECT_TRUE(P::compiledPatternCache.empty());
}

TYPED_TEST(UtilitiesTest, CacheRemembersAFaultyTextAndReportsItOnce) {
  using P = typename TypeParam::PatternT;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, P::compileCached(this->t("a)"), 0));
  EXPECT_EQ(nullptr, P::compileCached(this->t("a)"), 0));
  EXPECT_EQ(1, regex_test::reportCount(testing::internal::GetCapturedStderr()));
}

TYPED_TEST(UtilitiesTest, NamedPatternsAreIncludedInBraces) {
  ASSERT_TRUE(this->registerName("ab", "x+"));
  EXPECT_TRUE(this->matches("{ab}y", "xxy"));
  EXPECT_FALSE(this->matches("{ab}y", "y"));
  EXPECT_TRUE(this->matches("a{ab}", "axx"));
  // A name of one character is never a reference, registered or not.
  ASSERT_TRUE(this->registerName("a", "q"));
  EXPECT_FALSE(this->compiles("{a}"));
  EXPECT_FALSE(this->compiles("{ab"));
  EXPECT_FALSE(this->compiles("{1b}"));
}

TYPED_TEST(UtilitiesTest, IncludedGroupsAreNumberedOnAndFlagsApplyInsideOnly) {
  using P = typename TypeParam::PatternT;
  ASSERT_TRUE(this->registerName("num", "(\\d+)"));
  ASSERT_TRUE(this->registerName("word", "abc", P::IgnoreCase));
  P* p = P::compile(this->t("{num}\\.{num}"), 0);
  ASSERT_NE(nullptr, p);
  auto* m = p->createMatcher(this->t("12.345"));
  ASSERT_TRUE(m->matches());
  EXPECT_EQ((Pieces{"12", "345"}), regex_test::bytesOf<TypeParam>(m->groups(false)));
  delete m;
  delete p;
  EXPECT_TRUE(this->matches("{word}d", "ABCd"));
  EXPECT_FALSE(this->matches("{word}d", "ABCD"));
  // Names can refer to names registered before them.
  ASSERT_TRUE(this->registerName("pair", "{num}-{num}"));
  EXPECT_TRUE(this->matches("v{pair}", "v1-2"));
}

TYPED_TEST(UtilitiesTest, FaultyNamedPatternIsNotRegistered) {
  using P = typename TypeParam::PatternT;
  EXPECT_FALSE(this->registerName("bad", "(x"));
  EXPECT_TRUE(P::namedPatterns.empty());
  EXPECT_FALSE(this->compiles("{bad}"));
  // A faulty replacement keeps the earlier entry.
  ASSERT_TRUE(this->registerName("good", "g"));
  EXPECT_FALSE(this->registerName("good", "g)"));
  EXPECT_TRUE(this->matches("{good}", "g"));
  P::clearNamedPatterns();
  EXPECT_FALSE(this->compiles("{good}"));
}

TYPED_TEST(UtilitiesTest, NamesThatIncludeThemselvesAreRefused) {
  ASSERT_TRUE(this->registerName("aa", "x"));
  // Directly: the new text of "aa" would include "aa".
  EXPECT_FALSE(this->registerName("aa", "{aa}y"));
  EXPECT_TRUE(this->matches("{aa}", "x"));
  // Through another name.
  ASSERT_TRUE(this->registerName("bb", "{aa}z"));
  EXPECT_FALSE(this->registerName("aa", "{bb}"));
  EXPECT_TRUE(this->matches("{bb}", "xz"));
}

TYPED_TEST(UtilitiesTest, QuantifierAfterAReferenceIsRefused) {
  ASSERT_TRUE(this->registerName("ab", "xy"));
  EXPECT_FALSE(this->compiles("{ab}*"));
  EXPECT_FALSE(this->compiles("{ab}{2}"));
  EXPECT_FALSE(this->compiles("{ab}+"));
  EXPECT_TRUE(this->compiles("(?:{ab})*"));
  EXPECT_TRUE(this->matches("(?:{ab})*", "xyxy"));
}

TYPED_TEST(UtilitiesTest, ErrorInsideAnIncludedPatternIsReportedAgainstItsText) {
  using P = typename TypeParam::PatternT;
  ASSERT_TRUE(this->registerName("inner", "q"));
  ASSERT_TRUE(this->registerName("outer", "r{inner}"));
  // Re-registering "inner" with a text that is faulty only when included
  // (a reference to a name that no longer exists) cannot happen through the
  // registry's checks, so remove the name behind the outer one's back.
  P::namedPatterns.erase(this->t("inner"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, P::compile(this->t("{outer}"), 0));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0u, report.find("r{inner}\n"));
}

// A text in which every find of kCostlyPattern comes near the work bound:
// each of its runs of "a" is tried at every start with exponential
// backtracking around a back-reference (which the memo cannot bound)
// before the "x" after it matches. One find fits the bound; the finds of
// one call together do not.
constexpr const char* kCostlyPattern = "(a|a)*\\1y|x";
constexpr int kCostlyMatches = 3;
std::string costlyText() {
  std::string text;
  for (int i = 0; i < kCostlyMatches; ++i) text += std::string(18, 'a') + "x";
  return text;
}

TYPED_TEST(UtilitiesTest, FindsOfOneCallShareOneWorkBound) {
  using P = typename TypeParam::PatternT;
  const auto text = this->t(costlyText());
  const auto pattern = this->t(kCostlyPattern);
  P* p = P::compile(pattern, 0);
  ASSERT_NE(nullptr, p);
  // Find by find, each with a bound of its own, every match is found.
  auto* m = p->createMatcher(text);
  int found = 0;
  while (m->findNext()) ++found;
  EXPECT_EQ(kCostlyMatches, found);
  EXPECT_FALSE(m->exhausted());
  // One call: the first find spends most of the bound, the second reaches
  // it, and the call tells so; its result holds the match found before.
  EXPECT_EQ((Pieces{"x"}), regex_test::bytesOf<TypeParam>(m->findAll()));
  EXPECT_TRUE(m->exhausted());
  EXPECT_EQ((Pieces{"x"}), regex_test::bytesOf<TypeParam>(p->findAll(text)));
  EXPECT_TRUE(p->exhausted());
  const std::string as(18, 'a');
  EXPECT_EQ((Pieces{as, as + "x" + as + "x"}),
            regex_test::bytesOf<TypeParam>(p->split(text, false, 0)));
  EXPECT_TRUE(p->exhausted());
  EXPECT_EQ(as + "-" + as + "x" + as + "x", TypeParam::bytes(p->replace(text, this->t("-"))));
  EXPECT_TRUE(p->exhausted());
  // A call that ends within the bound says so.
  EXPECT_EQ((Pieces{"x"}), regex_test::bytesOf<TypeParam>(p->findAll(this->t("aax"))));
  EXPECT_FALSE(p->exhausted());
  EXPECT_TRUE(p->matches(this->t("x")));
  EXPECT_FALSE(p->exhausted());
  delete m;
  delete p;

  // The one-shot forms tell it through oneShotExhausted.
  EXPECT_EQ((Pieces{"x"}), regex_test::bytesOf<TypeParam>(P::findAll(pattern, text, 0)));
  EXPECT_TRUE(P::oneShotExhausted());
  EXPECT_EQ((Pieces{as, as + "x" + as + "x"}),
            regex_test::bytesOf<TypeParam>(P::split(pattern, text, false, 0, 0)));
  EXPECT_TRUE(P::oneShotExhausted());
  EXPECT_EQ(as + "-" + as + "x" + as + "x",
            TypeParam::bytes(P::replace(pattern, text, this->t("-"), 0)));
  EXPECT_TRUE(P::oneShotExhausted());
  const auto second = P::findNthMatch(pattern, text, 1, 0);
  EXPECT_EQ("", TypeParam::bytes(second.first));
  EXPECT_EQ(-1, second.second);
  EXPECT_TRUE(P::oneShotExhausted());
  const auto first = P::findNthMatch(pattern, text, 0, 0);
  EXPECT_EQ("x", TypeParam::bytes(first.first));
  EXPECT_EQ(18, first.second);
  EXPECT_FALSE(P::oneShotExhausted());
  EXPECT_FALSE(P::matches(pattern, text, 0));
  EXPECT_FALSE(P::oneShotExhausted());
  EXPECT_EQ((Pieces{"x"}), regex_test::bytesOf<TypeParam>(P::findAll(pattern, this->t("ax"), 0)));
  EXPECT_FALSE(P::oneShotExhausted());
}

TYPED_TEST(UtilitiesTest, OneCallsBoundCountsEveryFind) {
  using P = typename TypeParam::PatternT;
  // Cheap finds, a thousand of them: with a small bound for the matcher,
  // each find alone fits it, the whole call does not.
  std::string pairs;
  for (int i = 0; i < 1000; ++i) pairs += "xy";
  P* p = P::compile(this->t("(x)\\1?y"), 0);
  ASSERT_NE(nullptr, p);
  auto* m = p->createMatcher(this->t(pairs));
  Hooks::setWorkLimit(*m, 100);
  int found = 0;
  while (m->findNext()) ++found;
  EXPECT_EQ(1000, found);
  EXPECT_FALSE(m->exhausted());
  const std::size_t inOneCall = m->findAll().size();
  EXPECT_LT(0u, inOneCall);
  EXPECT_GT(100u, inOneCall);
  EXPECT_TRUE(m->exhausted());
  delete m;
  delete p;
  // A pattern that the memo bounds has no work bound: its calls never end
  // at one, however many finds they make.
  P* memoBound = P::compile(this->t("(x)y"), 0);
  ASSERT_NE(nullptr, memoBound);
  auto* plain = memoBound->createMatcher(this->t(pairs));
  Hooks::setWorkLimit(*plain, 100);
  EXPECT_EQ(1000u, plain->findAll().size());
  EXPECT_FALSE(plain->exhausted());
  delete plain;
  delete memoBound;
}

}  // namespace
