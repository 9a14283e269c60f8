// Syntax errors: which pattern texts are refused, how many reports each
// gives on standard error (one error inside groups is reported once per
// enclosing level), and the exact form of a report. Every row runs through
// both twins; the wide report is the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TwinHelpers.h"

using regex_test::Twins;

namespace {

struct ErrorRow {
  std::string pattern;
  int reports;
  Twins twins = Twins::kBoth;
};

const std::vector<ErrorRow> kErrorRows = {
    // Parser: sequences, groups, alternation.
    {"*a", 1},
    {"+", 1},
    {"?", 1},
    {"]", 1},
    {"}", 1},
    {")", 1},
    {"ab)", 1},
    {"ab\\", 1},
    {"(a", 2},
    {"((a", 4},
    {"(", 2},
    {"(a|*)", 3},
    {"a|*", 1},
    {"(?", 2},
    {"(?x)", 2},
    {"(?i--s)", 2},
    {"(?#c)", 2},
    {"(?<a)", 2},
    {"(?=a)*", 1},
    {"(?<=a)+", 1},
    {"(?>a)?", 1},
    {"(?i)*", 1},
    // Quantifiers.
    {"a**", 1},
    {"a+++", 1},
    {"a*??", 1},
    {"a{1", 1},
    {"a{1,x}", 1},
    {"a{1,2,3}", 1},
    {"a{1, 2}", 1},
    {"a{ 1}", 1},
    {"(a){1,x}", 2},
    {"a{2147483648}", 1},
    {"a{0,4294967296}", 1},
    // Quoted runs, look-behind texts, named-pattern references.
    {"\\Qab", 1},
    {"\\Qab\\", 1},
    {"(?<=a", 1},
    {"(?<=a\\", 1},
    {"(?<=a\\)", 1},
    {"{ab", 1},
    {"{1b}", 1},
    {"{a}", 1},
    {"{}", 1},
    {"{not_registered}", 1},
    {"{a-b}", 1},
    // Escapes.
    {"\\07x", 1},
    {"\\0", 1},
    {"\\08", 1},
    {"\\p{lower}", 1},
    {"\\p{Lower", 2},  // the named class, then the brace quantifier without "}"
    {"\\P", 1},
    // Bracket expressions.
    {"[abc", 1},
    {"[", 1},
    {"[]a]", 1},
    {"[a-]", 2},
    {"[a-", 2},
    {"[a&&b]", 2},
    {"[a&&", 2},
    {"[a-\\d]", 1},
    {"[\\Q]", 2},
    {"[a-\\Q]", 2},
    {"[a-[b]]", 2},
    {"[a-&]", 2},
    {"[a[b]", 1},
    {"[\\", 2},
    {"[z-a]", 1, Twins::kWideOnly},
};

TEST(SyntaxErrorTest, RefusedPatternsAndTheirReportCounts) {
  for (const ErrorRow& row : kErrorRows) {
    SCOPED_TRACE("pattern \"" + row.pattern + "\"");
    if (row.twins != Twins::kWideOnly) {
      const regex_test::Outcome narrow = regex_test::wholeMatchNarrow(row.pattern, 0, "");
      EXPECT_FALSE(narrow.compiled) << "narrow";
      EXPECT_EQ(row.reports, regex_test::reportCount(narrow.stderrText)) << narrow.stderrText;
    }
    if (row.twins != Twins::kNarrowOnly) {
      const regex_test::Outcome wide = regex_test::wholeMatchWide(row.pattern, 0, "");
      EXPECT_FALSE(wide.compiled) << "wide";
      EXPECT_EQ(row.reports, regex_test::reportCount(wide.stderrText)) << wide.stderrText;
    }
  }
}

TEST(SyntaxErrorTest, AcceptedNearMisses) {
  // Texts that look like errors but are not: each compiles without a report.
  const std::vector<std::string> accepted = {
      "a{5,3}", "a{2147483647}", "(?)", "(?-)", "(?i:)", "\\b*", "a{,}", "a{}", "[-a]", "[a-c-e]",
      "[a&b]",  "\\x",           "\\xg", "\\E", "a{2}+", "(a)*", "(?:a)+", "a|", "|",
  };
  for (const std::string& pattern : accepted) {
    SCOPED_TRACE(pattern);
    const regex_test::Outcome narrow = regex_test::wholeMatchNarrow(pattern, 0, "");
    const regex_test::Outcome wide = regex_test::wholeMatchWide(pattern, 0, "");
    EXPECT_TRUE(narrow.compiled) << narrow.stderrText;
    EXPECT_TRUE(wide.compiled) << wide.stderrText;
    EXPECT_EQ("", narrow.stderrText);
    EXPECT_EQ("", wide.stderrText);
  }
}

struct ReportRow {
  std::string pattern;
  std::string report;
};

TEST(SyntaxErrorTest, ReportShowsPatternCaretAndMessage) {
  const std::vector<ReportRow> rows = {
      // The caret field is at least one blank wide, so an error at the first
      // character still has one blank before the caret.
      {"*a", "*a\n ^\nSyntax Error near here. Possible unescaped meta character.\n"},
      {"ab)", "ab)\n  ^\nSyntax Error near here. Possible unescaped meta character.\n"},
      {"ab\\", "ab\\\n  ^\nSyntax Error near here. \n"},
      {"abc[", "abc[\n   ^\nSyntax Error near here. \n"},
      {"x{1,y}", "x{1,y}\n ^\nSyntax Error near here. \n"},
      {"(a", "(a\n ^\nSyntax Error near here. \n(a\n ^\nSyntax Error near here. \n"},
  };
  for (const ReportRow& row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(row.report, regex_test::wholeMatchNarrow(row.pattern, 0, "").stderrText);
    EXPECT_EQ(row.report, regex_test::wholeMatchWide(row.pattern, 0, "").stderrText);
  }
}

TEST(SyntaxErrorTest, WideReportEchoesCharactersAboveAsciiAsUtf8) {
  const std::wstring pattern = std::wstring(1, 0xE9) + L"(";
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, UPattern::compile(pattern, 0));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0u, report.find("\xC3\xA9(\n"));
}

TEST(SyntaxErrorTest, StaticMatchReportsAgainOnEveryCall) {
  for (int call = 0; call < 2; ++call) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Pattern::matches("a(", "a(", 0));
    EXPECT_FALSE(UPattern::matches(L"a(", L"a(", 0));
    EXPECT_EQ(4, regex_test::reportCount(testing::internal::GetCapturedStderr()));
  }
}

// A standard stream keeps the orientation (bytes or wide characters) of its
// first use. The reports must reach standard error whichever orientation
// earlier output gave it; each case runs in a child process so the test's
// own stream stays untouched.
TEST(SyntaxErrorTest, ReportsSurviveAWideOrientedStandardError) {
  EXPECT_EXIT(
      {
        std::fwide(stderr, 1);
        std::fwprintf(stderr, L"wide first\n");
        Pattern::compile("a)", 0);
        UPattern::compile(L"b)", 0);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "wide first\na\\)\n \\^\nSyntax Error near here. Possible unescaped meta character.\nb\\)\n \\^\n");
}

TEST(SyntaxErrorTest, ReportsSurviveAByteOrientedStandardError) {
  EXPECT_EXIT(
      {
        std::fwide(stderr, -1);
        std::fprintf(stderr, "bytes first\n");
        UPattern::compile(L"b)", 0);
        Pattern::compile("a)", 0);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "bytes first\nb\\)\n \\^\nSyntax Error near here. Possible unescaped meta character.\na\\)\n \\^\n");
}

}  // namespace
