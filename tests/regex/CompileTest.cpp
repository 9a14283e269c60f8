// Compile-side shortcuts that must never change a result: the literal
// prefix the parser notes at the top level (a whole-text match refuses a
// text without it before running the graph), and the nodes whose memory the
// pattern frees without running their destructors (the sanitizer build
// checks that those owning memory are still destroyed).
#include <gtest/gtest.h>

#include <string>

#include "TwinTypes.h"

namespace {

template <class Twin>
class CompileTest : public testing::Test {};
using Twins = testing::Types<regex_test::NarrowTwin, regex_test::WideTwin>;
TYPED_TEST_SUITE(CompileTest, Twins);

TYPED_TEST(CompileTest, TheLiteralPrefixNeverRefusesAMatch) {
  using P = typename TypeParam::PatternT;
  struct Row {
    const char* pattern;
    unsigned long flags;
    const char* text;
    bool matches;
  };
  const Row rows[] = {
      {"abc", 0, "abc", true},
      {"abc", 0, "abd", false},
      {"ab(c)d", 0, "abcd", true},  // the prefix stops at the group
      {"ab(c)d", 0, "abdd", false},
      {"ab*c", 0, "ac", true},      // a quantified char is no part of it
      {"xyab*c", 0, "xyac", true},  // ... nor the run before it stops early
      {"xyab*c", 0, "xyabbc", true},
      {"xyab+", 0, "xya", false},
      {"abc?d", 0, "abd", true},
      {"ab{2}c", 0, "abbc", true},
      {"ab?", 0, "a", true},
      {"ab|cd", 0, "cd", true},  // an alternative drops it
      {"xy(a|b)|cd", 0, "cd", true},
      {"a\\.b", 0, "a.b", true},  // an escape ends it
      {"a\\.b", 0, "a.c", false},
      {"ab", P::IgnoreCase, "AB", true},
      {"a(?i)b", 0, "aB", true},  // the inline flags end it
      {"ab.", 0, "abz", true},
      {"ab[c]", 0, "abc", true},
      {"ab$", 0, "ab", true},
      {"(ab)", 0, "ab", true},
      {"HBA Instance.*: (.+).*", P::DotAll, "HBA Instance    : 0", true},
      {"HBA Instance.*: (.+).*", P::DotAll, "HBA Model : 0", false},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 0,
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", true},
  };
  for (const Row& row : rows) {
    P* p = P::compile(TypeParam::text(row.pattern), row.flags);
    ASSERT_NE(nullptr, p) << row.pattern;
    EXPECT_EQ(row.matches, p->matches(TypeParam::text(row.text))) << row.pattern << " on " << row.text;
    auto* m = p->createMatcher(TypeParam::text(row.text));
    EXPECT_EQ(row.matches, m->matches()) << row.pattern << " on " << row.text;
    delete m;
    delete p;
  }
}

TYPED_TEST(CompileTest, NodesThatOwnMemoryAreReleased) {
  // Quote and look-behind texts beyond the string's inline room, classes
  // and literal patterns: every compile and match below leaves nothing
  // allocated (the sanitizer build's leak check).
  using P = typename TypeParam::PatternT;
  const std::string longText = "a quoted text well beyond any inline room";
  struct Row {
    std::string pattern;
    unsigned long flags;
    std::string text;
  };
  const Row rows[] = {
      {"\\Q" + longText + "\\E", 0, longText},
      {longText, P::Literal, longText},
      {longText, P::Literal | P::IgnoreCase, longText},
      {"(?<=" + longText + ")x", 0, longText + "x"},
      {"[a-z ]+", 0, longText},
  };
  for (const Row& row : rows) {
    P* p = P::compile(TypeParam::text(row.pattern), row.flags);
    ASSERT_NE(nullptr, p) << row.pattern;
    EXPECT_TRUE(p->matches(TypeParam::text(row.text)) || p->findAll(TypeParam::text(row.text)).size() == 1)
        << row.pattern;
    delete p;
  }
  UPattern* wide = UPattern::compile(std::wstring(L"[\\x0100-\\x01ff\\x0142]+"), 0);
  ASSERT_NE(nullptr, wide);
  EXPECT_TRUE(wide->matches(std::wstring{wchar_t(0x142), wchar_t(0x100)}));
  delete wide;
}

}  // namespace
