// The dialect through the public operations: one table of whole-text
// matches, one of finds and one of captured groups, each row run through
// both twins unless it says otherwise. Rows are grouped by construct; the
// last block holds former bugs and only grows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TwinHelpers.h"

using namespace std::string_literals;
using regex_test::Twins;

namespace {

// Single-letter flag names keep the table rows short. The rows show I, S, M and D agreeing with
// the inline forms (?i), (?s), (?m) and (?d).
constexpr unsigned long I = Pattern::IgnoreCase;
constexpr unsigned long L = Pattern::Literal;
constexpr unsigned long S = Pattern::DotAll;
constexpr unsigned long M = Pattern::MultiLine;
constexpr unsigned long D = Pattern::UnixLines;

// One whole-text match: matches is true only when the pattern compiled with flags consumes all of
// text, not just a prefix or a part of it. For example, abc against abcd is false.
struct WholeRow {
  std::string pattern;
  unsigned long flags;
  std::string text;
  bool matches;
  // Restricts a row to one twin where the two read a pattern differently. \x0041 is \x00 followed
  // by 41 in the narrow twin but one four-digit character in the wide twin, and reversed ranges
  // such as [z-a] are checked narrow only.
  Twins twins = Twins::kBoth;
};

// Every row expects its pattern to compile, so a false match means the compiled pattern refuses
// the text, never that compiling failed. Pairs that differ only in a flag, such as . against \n
// with and without S, show exactly what that flag changes.
const std::vector<WholeRow> kWholeRows = {
    // Literals, the dot and the literal flag.
    {"", 0, "", true},
    {"", 0, "a", false},
    {"abc", 0, "abc", true},
    {"abc", 0, "abcd", false},
    {"abc", 0, "ab", false},
    {"a.c", 0, "abc", true},
    {".", 0, "", false},
    {".", 0, "\n", false},
    {".", 0, "\r", false},
    {".", 0, "\0"s, true},
    {".", 0, "\xFF", true},
    {".", D, "\r", true},
    {".", D, "\n", false},
    {".", S, "\n", true},
    {".", S, "\r", true},
    {".", S | D, "\n", true},
    {".", I, "\n", false},
    {"(?s).", 0, "\n", true},
    {"(?d).", 0, "\r", true},
    {"a.b*(", L, "a.b*(", true},
    {"a.b*(", L, "axb", false},
    {"a.B*(", L | I, "A.b*(", true},
    {"a.B*(", L | I, "A.b*", false},
    {"a\0b"s, 0, "a\0b"s, true},
    // A case-insensitive run compares its whole length, past an embedded NUL.
    {"a\0b"s, L | I, "A\0B"s, true},
    {"a\0b"s, L | I, "A\0c"s, false},
    {"\\Qa\0b\\E"s, I, "A\0c"s, false},
    // Bits beyond the five flags change nothing.
    {"a.", 32 | 64, "a\n", false},
    {"A", 1024, "a", false},
    {"\xE9", 0, "\xE9", true},
    // Case folding: letters, quotes and classes fold; single escapes do not.
    {"a", I, "A", true},
    {"A", I, "a", true},
    {"(?i)ab", 0, "AB", true},
    {"a(?i)b", 0, "aB", true},
    {"a(?i)b", 0, "AB", false},
    {"(?i:a)b", 0, "Ab", true},
    {"(?i:a)b", 0, "AB", false},
    {"(x(?i)a)b", 0, "xAb", true},
    {"(x(?i)a)b", 0, "xAB", false},
    {"(?i)a|b", 0, "B", true},
    {"(?i-i)a", 0, "A", false},
    {"(?i)(?-i)a", 0, "A", false},
    {"[a-c]", I, "B", true},
    {"\\Qab\\E", I, "AB", true},
    {"\\k", I, "K", false},
    {"\\k", I, "k", true},
    {"\\x41", I, "a", false},
    {"\\x41", I, "A", true},
    {"\\w", I, "A", true},
    {"\\p{Lower}", I, "Q", true},
    {"[^a]", I, "A", false},
    {"[^a]", I, "b", true},
    {"[A-C]", I, "b", true},
    {"[^\\p{Lower}]", I, "A", false},
    {"[^\\p{Lower}]", I, "1", true},
    {"[a-z&&[A-Z]]", I, "a", false},
    {"[a-z&&[A-Z]]", I, "A", false},
    {"(ab)\\1", I, "abab", true},
    {"(ab)\\1", I, "abAB", false},
    {"\xC9", I, "\xE9", false},
    // Anchors and line ends.
    {"^a", 0, "a", true},
    {"a$", 0, "a", true},
    {"a$", 0, "a\n", false},
    {"\\Aa", 0, "a", true},
    {"a$\n^b", 0, "a\nb", false},
    {"a$\n^b", M, "a\nb", true},
    {"a$\r^b", M, "a\rb", true},
    {"\r$^\n", M, "\r\n", true},
    {"(?m)a$\n^b", 0, "a\nb", true},
    {"a\\Z", 0, "a\n", false},
    {"ab\\Z\r\n", 0, "ab\r\n", true},
    {"ab\r\\Z\n", 0, "ab\r\n", true},
    {"ab\r\n\\Z", 0, "ab\r\n", true},
    {"ab\\z\r\n", 0, "ab\r\n", false},
    {"ab\r\\z\n", 0, "ab\r\n", false},
    {"ab\r\n\\z", 0, "ab\r\n", true},
    {"ab\\Z\n", 0, "ab\n", true},
    // Word boundaries: ASCII letters only; the text end is judged like index
    // 0, a missing neighbour counting as a non-word character.
    {"\\ba", 0, "a", true},
    {"a\\b1", 0, "a1", true},
    {"a\\bb", 0, "ab", false},
    {"\\b a", 0, " a", false},
    {"a\\Bb", 0, "ab", true},
    {"\\B a", 0, " a", true},
    {"\\Ba", 0, "a", false},
    {"a\\B1", 0, "a1", false},
    {"_\\b1", 0, "_1", false},
    {"_\\B1", 0, "_1", true},
    {"\xE9\\ba", 0, "\xE9" "a", true},
    {"a\\b", 0, "a", true},
    {"a\\B", 0, "a", false},
    {" \\B", 0, " ", true},
    {" \\b", 0, " ", false},
    {"\\b", 0, "", false},
    {"\\B", 0, "", true},
    {"\\b*", 0, "", true},
    // Bracket expressions.
    {"[]", 0, "a", false},
    {"[]", 0, "", false},
    {"[^]", 0, "a", true},
    {"[^]", 0, "\xFF", true},
    {"[^]", 0, "\0"s, true},
    {"[-a]", 0, "-", true},
    {"[-a]", 0, "a", true},
    {"[a-c-e]", 0, "b", true},
    {"[a-c-e]", 0, "-", true},
    {"[a-c-e]", 0, "e", true},
    {"[a-c-e]", 0, "d", false},
    {"[\\d-z]", 0, "5", true},
    {"[\\d-z]", 0, "-", true},
    {"[\\d-z]", 0, "z", true},
    {"[\\d-z]", 0, "y", false},
    {"[a&b]", 0, "&", true},
    {"[a&b]", 0, "b", true},
    {"[a-z&&[^aeiou]]", 0, "b", true},
    {"[a-z&&[^aeiou]]", 0, "e", false},
    {"[a-z&&[^aeiou]]", 0, "B", false},
    {"[a-c&&[b-d]x]", 0, "b", true},
    {"[a-c&&[b-d]x]", 0, "x", true},
    {"[a-c&&[b-d]x]", 0, "a", false},
    {"[a-c&&[b-d]x]", 0, "d", false},
    {"[a[b]]", 0, "b", true},
    {"[a[^b]]", 0, "c", true},
    {"[^a]", 0, "a", false},
    {"[^a]", 0, "\0"s, true},
    {"[\\x41-\\x43]", 0, "B", true},
    {"[\\x41-\\x43]", 0, "D", false},
    {"[\\W]", 0, "\0"s, true},
    {"[\\W]", 0, "\xFF", true},
    {"[\\W]", 0, "a", false},
    {"[\\W]", 0, "_", false},
    {"[\\p{ASCII}]", 0, "\0"s, true},
    {"[\\p{ASCII}]", 0, "\x80", false},
    {"[\\p{Cntrl}]", 0, "\0"s, true},
    {"[\\p{Cntrl}]", 0, "\x7F", true},
    {"[\\w\\.]", 0, ".", true},
    {"[\\w\\.]", 0, "_", true},
    {"[\\w\\.]", 0, "-", false},
    {"[^\\d]", 0, "a", true},
    {"[^\\d]", 0, "5", false},
    {"[\\^a]", 0, "^", true},
    {"[a^]", 0, "^", true},
    {"[\\]]", 0, "]", true},
    {"[z-a]", 0, "~", true, Twins::kNarrowOnly},
    {"[z-a]", 0, "\xFF", true, Twins::kNarrowOnly},
    {"[z-a]", 0, "\0"s, true, Twins::kNarrowOnly},
    {"[z-a]", 0, "a", true, Twins::kNarrowOnly},
    {"[z-a]", 0, "m", false, Twins::kNarrowOnly},
    {"[a-a]", 0, "a", true},
    // Named classes.
    {"\\p{Lower}", 0, "a", true},
    {"\\p{Lower}", 0, "A", false},
    {"\\p{Upper}", 0, "A", true},
    {"\\p{Alpha}", 0, "Z", true},
    {"\\p{Digit}", 0, "7", true},
    {"\\p{Alnum}", 0, "_", false},
    {"\\p{Punct}", 0, "~", true},
    {"\\p{Punct}", 0, "a", false},
    {"\\p{Graph}", 0, "!", true},
    {"\\p{Print}", 0, " ", false},
    {"\\p{Blank}", 0, "\t", true},
    {"\\p{Space}", 0, "\x0B", true},
    {"\\p{Cntrl}", 0, "\x1F", true},
    {"\\p{ASCII}", 0, "\x7F", true},
    {"\\p{XDigit}", 0, "F", true},
    {"\\p{XDigit}", 0, "g", false},
    {"\\P{Digit}", 0, "a", true},
    {"\\P{Digit}", 0, "1", false},
    // Escapes.
    {"\\e", 0, "\r", true},
    {"\\e", 0, "\x1B", false},
    {"\\t\\n\\r\\f\\a", 0, "\t\n\r\f\a", true},
    {"\\s", 0, "\x0B", false},
    {"\\s", 0, "\f", true},
    {"\\S", 0, "a", true},
    {"\\d+", 0, "123", true},
    {"\\d+", 0, "12a", false},
    {"\\D", 0, "a", true},
    {"\\w", 0, "_", true},
    {"\\W", 0, "_", false},
    {"\\x41", 0, "A", true},
    {"\\x4g", 0, " 4g", true},
    {"\\x", 0, " ", true},
    {"\\xff", 0, "\xFF", true},
    {"\\x0041", 0, "\0"s "41", true, Twins::kNarrowOnly},
    {"\\x0041", 0, "A", true, Twins::kWideOnly},
    {"\\x00411", 0, "A1", true, Twins::kWideOnly},
    {"\\0101", 0, "A", true},
    {"\\0377", 0, "\xFF", true},
    {"\\0477", 0, "'7", true},
    {"\\000", 0, "\0"s, true},
    {"\\.", 0, ".", true},
    {"\\.", 0, "a", false},
    {"\\\\", 0, "\\", true},
    {"\\E", 0, "E", true},
    {"\\v", 0, "v", true},
    {"\\Qa*b\\E", 0, "a*b", true},
    {"\\Qa*b\\E", 0, "aab", false},
    {"\\Qab\\E+", 0, "abab", true},
    {"\\Qa\\\\E\\E", 0, "a\\E", true},
    {"\\Q\\\\\\E", 0, "\\", true},
    // Quantifiers.
    {"a*a", 0, "aaa", true},
    {"a*+a", 0, "aaa", false},
    {"a++a", 0, "aa", false},
    {"a?", 0, "", true},
    {"a{2,3}", 0, "aa", true},
    {"a{2,3}", 0, "aaa", true},
    {"a{2,3}", 0, "a", false},
    {"a{2,3}", 0, "aaaa", false},
    {"a{3,1}", 0, "aaa", true},
    {"a{3,1}", 0, "a", false},
    {"a{3}", 0, "aaa", true},
    {"a{3}", 0, "aa", false},
    {"a{2,}", 0, "aaaaa", true},
    {"a{2,}", 0, "a", false},
    {"a{,2}", 0, "", true},
    {"a{,2}", 0, "aa", true},
    {"a{,2}", 0, "aaa", false},
    {"a{,}", 0, "aaaa", true},
    {"a{}b", 0, "b", true},
    {"a{}b", 0, "ab", false},
    {"a{5,3}", 0, "aaaaa", true},
    {"a{2,3}?", 0, "aaa", true},
    {"a{2,3}+a", 0, "aaaa", true},
    {"a{2,3}+a", 0, "aaa", false},
    {"a*?b", 0, "aaab", true},
    {"a??a", 0, "a", true},
    {"(a?)\\1*b", 0, "b", true},
    {"(ab)\\1+", 0, "ababab", true},
    {"(?>ab)c", 0, "abc", true},
    {"(?>a*)a", 0, "aaa", false},
    {"(?>a|ab)c", 0, "abc", false},
    {"(?:a|ab)c", 0, "abc", true},
    {"[ab]*+b", 0, "aab", false},
    {"x*", 0, "", true},
    {"\\d{1,4}", 0, "12345", false},
    // Groups, group loops and alternation.
    {"(ab)*", 0, "ababab", true},
    {"(a*)*", 0, "aaa", true},
    {"(a){2,3}", 0, "aa", true},
    {"(a){2,3}", 0, "aaa", true},
    {"(a){2,3}", 0, "a", false},
    {"(a){2,3}", 0, "aaaa", false},
    {"(a)*+a", 0, "aa", false},
    {"(a){0,2}+a", 0, "aa", true},
    {"(?:ab)+", 0, "abab", true},
    {"(?:ab)*+", 0, "abab", true},
    {"(ab){2}?", 0, "abab", true},
    {"(a|b)*", 0, "abba", true},
    {"(a|ab)(c|bcd)(d*)", 0, "abcd", true},
    {"a|b", 0, "b", true},
    {"a|b|c", 0, "a", true},
    {"a|b|c", 0, "b", true},
    {"a|b|c", 0, "c", true},
    {"x(a|b|c)y", 0, "xcy", true},
    {"x(a|b|c)y", 0, "xc", false},
    {"x(a|b)y|z", 0, "xby", true},
    {"x(a|b)y|z", 0, "z", true},
    {"a|", 0, "", true},
    {"|a", 0, "a", true},
    {"()", 0, "", true},
    {"(?:)", 0, "", true},
    {"(?)", 0, "", true},
    {"(?-)", 0, "", true},
    // Look-around.
    {"(?=a)a", 0, "a", true},
    {"(?=a)b", 0, "b", false},
    {"(?!a).", 0, "a", false},
    {"(?!a).", 0, "b", true},
    {"a(?=b)", 0, "a", false},
    {"(?<!abc)a", 0, "a", true},
    {"a(?<=a)", 0, "a", true},
    {"a(?<!a)", 0, "a", false},
    {"a(?<=A)", I, "a", false},
    {"(?<=\\))a", 0, "a", false},
    // Back-references. A number that names no group of the pattern is a
    // group never set: it matches the empty text.
    {"(a)\\1", 0, "aa", true},
    {"(a)\\1", 0, "ab", false},
    {"(a)\\10", 0, "a", true},
    {"(a)\\10", 0, "a0", false},
    {"(a)\\10", 0, "aa0", false},
    {"(a)(b)\\5", 0, "ab", true},
    {"\\1(a)", 0, "a", true},
    {"(a)?b\\1", 0, "b", true},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)\\11", 0, "abcdefghijkk", true},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)\\111", 0, "abcdefghijk", true},
    {"(a)(b)\\120", 0, "ab0", true},
    // The component's own patterns.
    {"HBA=(.+),.*PCI ID=(\\w{1,4}),.*VID=(\\w{1,4}),.*SSID=(\\w{1,4}),.*SVID=(\\w{1,4}),.*Firmware=(.+),.*"
     "Boot Code=([\\w\\.]+).*",
     S,
     "HBA=LPe12002-M8,PCI ID=f100,VID=10df,SSID=f100,SVID=10df,Firmware=2.01A12,Boot Code=5.12a2,Driver=8.3",
     true},
    {"HBA=(.+),.*PCI ID=(\\w{1,4}),.*VID=(\\w{1,4}),.*SSID=(\\w{1,4}),.*SVID=(\\w{1,4}),.*Firmware=(.+),.*"
     "Boot Code=([\\w\\.]+).*",
     S, "HBA=LPe12002-M8,PCI ID=f1000,VID=10df,SSID=f100,SVID=10df,Firmware=2.01A12,Boot Code=5.12a2", false},
    {"HBA Instance.*: (.+).*", S, "HBA Instance 0: QLE2562 PortWWN: 21:00:00:24:ff:2b:3c:4d", true},
    {"HBA Instance.*: (.+).*", S, "HBA Instance 0:", false},
    {"Flash Image.*: (.+).*", S, "Flash Image Version   : 3.62.02\n", true},
    {"Flash Image.*: (.+).*", S, "Option ROM Version: 3.62", false},
    {"Port Name.*: (.+).*", S, "Port Name      : 21-00-00-24-ff-2b-3c-4d", true},
    {"Port Name.*: (.+).*", S, "Node Name      : 20-00-00-24-ff-2b-3c-4d", false},
    // Former bugs.
    {"(?:a|b)+c", 0, "ababc", true},
};

// Runs each row through its selected twins and checks separately that the pattern compiled and
// that the match result is as expected. The row's pattern, flags and text label every failure.
TEST(DialectTest, WholeTextMatchTable) {
  for (const WholeRow& row : kWholeRows) {
    // Goes through regex_test::printable because many rows hold NUL, control or high bytes.
    SCOPED_TRACE("pattern \"" + regex_test::printable(row.pattern) + "\" flags " + std::to_string(row.flags) +
                 " text \"" + regex_test::printable(row.text) + "\"");
    // A row marked for one twin skips the other; kBoth runs both.
    if (row.twins != Twins::kWideOnly) {
      // The Outcome keeps compiled and matched apart, so a pattern that fails to compile is
      // reported on its own check rather than only as a mismatch.
      const regex_test::Outcome narrow = regex_test::wholeMatchNarrow(row.pattern, row.flags, row.text);
      // The helper's stderrText is streamed only when this check fails, so a rejected pattern
      // reports what it wrote.
      EXPECT_TRUE(narrow.compiled) << narrow.stderrText;
      EXPECT_EQ(row.matches, narrow.matched) << "narrow";
    }
    if (row.twins != Twins::kNarrowOnly) {
      const regex_test::Outcome wide = regex_test::wholeMatchWide(row.pattern, row.flags, row.text);
      EXPECT_TRUE(wide.compiled) << wide.stderrText;
      EXPECT_EQ(row.matches, wide.matched) << "wide";
    }
  }
}

// One search for the first occurrence of the pattern anywhere in text. group0 holds the matched
// text and start its index; when nothing is found, group0 is empty and start is -1.
struct FindRow {
  std::string pattern;
  unsigned long flags;
  std::string text;
  bool found;
  std::string group0;
  int start;
};

// The empty pattern is found at index 0, even in an empty text. A lazy quantifier stops at its
// shortest match: a+? gives a at 0, where a+ gives aaa. In the last row, text holds 303 a's then c
// and contains no b. Two passes then c can only end at that c, so the match starts at 303 - 2 =
// 301 and reads aac.
const std::vector<FindRow> kFindRows = {
    {"b", 0, "abc", true, "b", 1},
    {"x", 0, "abc", false, "", -1},
    {"", 0, "abc", true, "", 0},
    {"", 0, "", true, "", 0},
    {"a", 0, "", false, "", -1},
    {"a+?", 0, "aaa", true, "a", 0},
    {"a+", 0, "aaa", true, "aaa", 0},
    {"(a)+?", 0, "aaa", true, "a", 0},
    {"(?>a*)a", 0, "aaa", false, "", -1},
    {"(a)*+a", 0, "aa", false, "", -1},
    {"a$", 0, "a\n", false, "", -1},
    {"a\\Z", 0, "a\n", true, "a", 0},
    {"(?m)^b", 0, "a\nb", true, "b", 2},
    {"^b", 0, "a\nb", false, "", -1},
    {"(?m)a$", 0, "a\r\nb", true, "a", 0},
    {"\\Ga", 0, "ba", false, "", -1},
    {"(?<=a.c)d", 0, "a.cd", true, "d", 3},
    {"(?<=a.c)d", 0, "abcd", false, "", -1},
    {"(?<!ab)c", 0, "abc", false, "", -1},
    {"(?<!ab)c", 0, "xbc", true, "c", 2},
    {"\\bfoo\\b", 0, "a foo.", true, "foo", 2},
    {"\\Bo", 0, "foo", true, "o", 1},
    {"ab", L | I, "xAB", true, "AB", 1},
    {"\\d+", 0, "v12.5", true, "12", 1},
    {"[aeiou]{2}", 0, "xyzaebc", true, "ae", 3},
    {"a|ab", 0, "xab", true, "a", 1},
    {"(?=b)", 0, "aab", true, "", 2},
    // Former bugs.
    // A maximum below the minimum runs the loop exactly twice; the memo
    // took the failure at count 2 for count 1.
    {"(?:ab?){2,1}c", 0, std::string(303, 'a') + "c", true, "aac", 301},
};

// Every find row runs through both twins with no Twins field. The braced list computes both
// outcomes before the loop, and each must agree on found, group0 and start.
TEST(DialectTest, FindTable) {
  for (const FindRow& row : kFindRows) {
    SCOPED_TRACE("pattern \"" + regex_test::printable(row.pattern) + "\" text \"" +
                 regex_test::printable(row.text) + "\"");
    for (const regex_test::Outcome& outcome : {regex_test::findNarrow(row.pattern, row.flags, row.text),
                                               regex_test::findWide(row.pattern, row.flags, row.text)}) {
      EXPECT_TRUE(outcome.compiled);
      EXPECT_EQ(row.found, outcome.matched);
      EXPECT_EQ(row.group0, outcome.group0);
      EXPECT_EQ(row.start, outcome.start);
    }
  }
}

// One group record after a whole-text match: the group's text plus its start and end indices, with
// end exclusive. A group that took part in no match reads as empty, with -1 for both indices.
struct GroupRow {
  std::string pattern;
  unsigned long flags;
  std::string text;
  // Group 0 is the whole match. A number above the pattern's group count reads like an unset
  // group, as the literal (x) row shows: the literal flag leaves those parentheses as plain text,
  // so the pattern has no group 1.
  int group;
  std::string value;
  int start;
  int end;
};

// Whole-text matches and the records of one group afterwards.
const std::vector<GroupRow> kGroupRows = {
    {"(ab)*", 0, "ababab", 1, "ab", 4, 6},
    {"(a*)*", 0, "aaa", 1, "", 3, 3},
    {"(a)|b", 0, "b", 1, "", -1, -1},
    {"(a|b|c)d", 0, "cd", 1, "c", 0, 1},
    {"x(a|b)", 0, "xb", 1, "b", 1, 2},
    {"a|b(c)", 0, "bc", 1, "c", 1, 2},
    {"(a)(?:b)(?i:c)(d)", 0, "abCd", 2, "d", 3, 4},
    {"(?=(a))a", 0, "a", 1, "a", 0, 1},
    {"(?:(a)|b)+", 0, "ab", 1, "a", 0, 1},
    {"(a)+", 0, "aaa", 1, "a", 2, 3},
    {"(a+)(a)", 0, "aaa", 1, "aa", 0, 2},
    {"(a+?)(a*)", 0, "aaa", 1, "a", 0, 1},
    {"((a)|b)*", 0, "ab", 2, "a", 0, 1},
    {"(a(b)*)*", 0, "abbab", 1, "ab", 3, 5},
    {"(a(b)*)*", 0, "abbab", 2, "b", 4, 5},
    {"(?:(a)|(b))*", 0, "ab", 1, "a", 0, 1},
    {"(?:(a)|(b))*", 0, "ab", 2, "b", 1, 2},
    {"(a|ab)(c|bcd)(d*)", 0, "abcd", 2, "bcd", 1, 4},
    {"(a|ab)(c|bcd)(d*)", 0, "abcd", 3, "", 4, 4},
    {"(a*)+b", 0, "b", 1, "", 0, 0},
    {"abc", L, "abc", 0, "abc", 0, 3},
    {"(x)", L, "(x)", 1, "", -1, -1},
    {"Port Name.*: (.+).*", S, "Port Name      : 21-00-00-24-ff-2b-3c-4d", 1, "21-00-00-24-ff-2b-3c-4d", 17, 40},
    {"HBA=(.+),.*PCI ID=(\\w{1,4}),.*VID=(\\w{1,4}),.*SSID=(\\w{1,4}),.*SVID=(\\w{1,4}),.*Firmware=(.+),.*"
     "Boot Code=([\\w\\.]+).*",
     S, "HBA=LPe12002,PCI ID=f100,VID=10df,SSID=f100,SVID=10df,Firmware=2.01A12,Boot Code=5.12a2 x", 7,
     "5.12a2", 81, 87},
};

// Inside a repetition a group keeps the record of its last pass, so (ab)* over ababab leaves group
// 1 at 4 to 6. In the Port Name row, the 15 characters before the colon plus the colon and space
// put the value at 17, and its 23 characters end it at 40.
TEST(DialectTest, GroupRecordsAfterWholeMatch) {
  for (const GroupRow& row : kGroupRows) {
    SCOPED_TRACE("pattern \"" + row.pattern + "\" text \"" + row.text + "\" group " + std::to_string(row.group));
    // Each row is compiled in both twins. The wide twin gets widened pattern and text, and its
    // group text is narrowed back so both compare against the same row value.
    Pattern* narrow = Pattern::compile(row.pattern, row.flags);
    UPattern* wide = UPattern::compile(regex_test::widen(row.pattern), row.flags);
    ASSERT_NE(nullptr, narrow);
    ASSERT_NE(nullptr, wide);
    Matcher* m = narrow->createMatcher(row.text);
    UMatcher* u = wide->createMatcher(regex_test::widen(row.text));
    // Every group row is a full match in both twins; the record checks below read the state that
    // match leaves.
    EXPECT_TRUE(m->matches());
    EXPECT_TRUE(u->matches());
    // The HBA row counts the same way. The fields before the label plus Boot Code= fill 81
    // characters, and [\w\.]+ stops at the space after 5.12a2, so group 7 runs from 81 to 87 and
    // the trailing .* takes the rest.
    EXPECT_EQ(row.value, m->group(row.group));
    EXPECT_EQ(row.value, regex_test::narrow(u->group(row.group)));
    EXPECT_EQ(row.start, m->groupStart(row.group));
    EXPECT_EQ(row.start, u->groupStart(row.group));
    EXPECT_EQ(row.end, m->groupEnd(row.group));
    EXPECT_EQ(row.end, u->groupEnd(row.group));
    delete m;
    delete u;
    delete narrow;
    delete wide;
  }
}

// Characters above the byte range exist only in the wide twin, so these rows call UPattern
// directly. Outside brackets, the negated escapes \D, \S, \W and \P{Alpha} and the dot accept such
// a character, while \w does not. Inside brackets, [\D], [^a] and [^] refuse it. Only members
// given directly, as the character itself or as \x with four hex digits, include it.
TEST(DialectTest, WideOnlyCharactersAboveTheByteRange) {
  const wchar_t kL = 0x142;  // a letter above 255
  struct Row {
    std::wstring pattern;
    std::wstring text;
    bool matches;
  };
  const std::vector<Row> rows = {
      {L"\\x41BC", std::wstring(1, 0x41BC), true},
      {L"\\D", std::wstring(1, kL), true},
      {L"\\S", std::wstring(1, kL), true},
      {L"\\W", std::wstring(1, kL), true},
      {L"\\P{Alpha}", std::wstring(1, kL), true},
      {L"[\\D]", std::wstring(1, kL), false},
      {L"[^a]", std::wstring(1, kL), false},
      {L"[^]", std::wstring(1, kL), false},
      {L".", std::wstring(1, kL), true},
      {std::wstring(1, kL), std::wstring(1, kL), true},
      {L"[\\x0141-\\x0143]", std::wstring(1, kL), true},
      {L"[a\\x0142]", std::wstring(1, kL), true},
      {L"\\w", std::wstring(1, kL), false},
  };
  // The static UPattern::matches compiles and runs a whole-text match in one call; the narrowed
  // pattern labels each failure.
  for (const Row& row : rows) {
    SCOPED_TRACE(regex_test::narrow(row.pattern));
    EXPECT_EQ(row.matches, UPattern::matches(row.pattern, row.text, 0));
  }
}

// For each of the 256 byte values, the narrow result of the first form is the reference. Every
// form in both twins must agree with it, so a class form or a twin that differs on even one byte
// is reported with that byte's value.
TEST(DialectTest, MembershipOfEveryByteAgreesBetweenTwinsAndClassForms) {
  // "\W", "[\W]" and "[^\w]" describe the same byte set; so do "\S",
  // "[\S]" and "[^\s]".
  const char* sets[][3] = {{"\\W", "[\\W]", "[^\\w]"}, {"\\S", "[\\S]", "[^\\s]"}, {"\\D", "[\\D]", "[^0-9]"}};
  for (auto& forms : sets) {
    for (int value = 0; value < 256; ++value) {
      // The count-and-char constructor makes value 0 a one-byte text holding NUL rather than an
      // empty text.
      const std::string text(1, static_cast<char>(value));
      const bool expected = Pattern::matches(forms[0], text, 0);
      for (const char* form : forms) {
        EXPECT_EQ(expected, Pattern::matches(form, text, 0)) << form << " " << value;
        EXPECT_EQ(expected, UPattern::matches(regex_test::widen(form), regex_test::widen(text), 0))
            << form << " " << value;
      }
    }
  }
}

}  // namespace
