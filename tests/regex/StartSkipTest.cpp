// The search's start skips: a find passes over the positions where the
// pattern's literal prefix, leading characters, start filter or leading
// group loop show that no match can start. Passing over them must change
// nothing a caller sees: every find sequence ends with the results and group
// records of a search that tries every position, in both twins, whatever
// the pattern - including the patterns whose first character the filter
// cannot know (empty matches, look-around, back-references, anchors) and
// those whose first characters need care (case-insensitive letters, negated
// classes, characters from 256 up in the wide twin).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TwinTypes.h"
#include "regex/MatcherTestHooks.h"

namespace {

// The matcher's test hooks (MatcherTestHooks.h).
using Hooks = regex_internal::MatcherTestHooks;
using regex_test::charsOf;
using regex_test::textsOf;

template <class Twin>
typename Twin::String textOf(const std::string& bytes) {
  return Twin::withStandIns(bytes);
}

template <class Twin>
class StartSkipTest : public testing::Test {
 protected:
  using P = typename Twin::PatternT;
  using M = typename Twin::MatcherT;

  using Trace = regex_test::Trace;

  // A find sequence from a reset to its first failure, then a findFirst.
  static Trace run(P* pattern, const std::string& text, bool skip) {
    return runOver(pattern, textOf<Twin>(text), skip);
  }
  static Trace runOver(P* pattern, const typename Twin::String& text, bool skip) {
    M* m = pattern->createMatcher(text);
    Hooks::setStartSkip(*m, skip);
    const Trace trace = regex_test::traceFinds(m, [](M* matcher) { return matcher->findFirst(); });
    delete m;
    return trace;
  }

  // Compares the searches with and without the skips over every text;
  // returns how many texts were compared.
  static int compare(const std::string& patternText, unsigned long flags,
                     const std::vector<std::string>& texts) {
    P* pattern = P::compile(textOf<Twin>(patternText), flags);
    EXPECT_NE(nullptr, pattern) << patternText;
    if (pattern == nullptr) return 0;
    int compared = 0;
    for (const std::string& text : texts) {
      const Trace every = run(pattern, text, false);
      const Trace skipping = run(pattern, text, true);
      if (every.exhausted) continue;
      ++compared;
      EXPECT_EQ(every.values, skipping.values)
          << patternText << " on \"" << regex_test::printable(text) << "\"";
    }
    delete pattern;
    return compared;
  }
};

using Twins = testing::Types<regex_test::NarrowTwin, regex_test::WideTwin>;
TYPED_TEST_SUITE(StartSkipTest, Twins);

struct Row {
  const char* pattern;
  unsigned long flags;
  const char* alphabet;
};

void compareRows(const std::vector<Row>& rows, int (*compare)(const std::string&, unsigned long,
                                                              const std::vector<std::string>&)) {
  for (const Row& row : rows) {
    const std::vector<std::string> texts = textsOf(charsOf(row.alphabet), 5);
    EXPECT_GT(compare(row.pattern, row.flags, texts), static_cast<int>(texts.size() / 2))
        << row.pattern;
  }
}

TYPED_TEST(StartSkipTest, AlternativesAndLoopsFindWhatEveryPositionFinds) {
  using P = typename TestFixture::P;
  const std::vector<Row> rows = {
      // Alternatives, with shared and different first characters.
      {"ab|cd|b", 0, "abcdx"},
      {"abc|abd|bd", 0, "abcdx"},
      {"(?:ab|ac)d|x", 0, "abcdx"},
      {"(a|b)(c|d)", 0, "abcdx"},
      {"x(?:ab|c)|ya", 0, "abcxy"},
      // Optional atoms and loops that may not iterate: what follows leads.
      {"a?b", 0, "abx"},
      {"a*b|c", 0, "abcx"},
      {"(?:ab)?c", 0, "abcx"},
      {"(ab)*?c", 0, "abcx"},
      {"a{0}b", 0, "abx"},
      {"(?:a|b){0,2}x", 0, "abxy"},
      // Counted loops: exact entries, minimum above maximum, bodies that
      // may consume nothing.
      {"(?:a|b){2}c", 0, "abcx"},
      {"(a|b){2,1}c", 0, "abcx"},
      {"a{2,1}b", 0, "abx"},
      {"(?:a?){2}b", 0, "abx"},
      {"(?:a?b?){1,3}c", 0, "abcx"},
      {"(?:(a)|b)+?c", 0, "abcx"},
      {"(?:a{2}|b)c", 0, "abcx"},
      {"(?:[ab]{2}-){2}[ab]", 0, "ab-x"},
      {"(?:(?:2[0-4]|1\\d|\\d)\\.){2}\\d", 0, "0124."},
      // Repetitions of one character and quotes inside alternatives.
      {"a+b|ca{2,3}", 0, "abcx"},
      {"a++b|c", 0, "abcx"},
      {"\\Qab\\E|cd", 0, "abcd"},
      {"(?:\\Qab\\E)+c|d", 0, "abcd"},
      {"x|\\Qa\\E\\Q\\Eb", 0, "abx"},
      // Atomic groups.
      {"(?>ab|a)c|b", 0, "abcx"},
      {"(?:(?>a|ab)|b)*c", 0, "abcx"},
      // Whole-text literals.
      {"ab", P::Literal, "abx"},
      {"ab", P::Literal | P::IgnoreCase, "aAbBx"},
  };
  compareRows(rows, &TestFixture::compare);
}

TYPED_TEST(StartSkipTest, WhatTheFirstCharacterCannotShowIsTriedEverywhere) {
  using P = typename TestFixture::P;
  const std::vector<Row> rows = {
      // Patterns that match the empty text: every position has a match.
      {"a*", 0, "abx"},
      {"(?:a|b)?", 0, "abx"},
      {"x?|y", 0, "abxy"},
      {"(?:)", 0, "ab"},
      {"(a)*", 0, "abx"},
      {"(?:a|)", 0, "ab"},
      {"(?:a?){2}", 0, "abx"},
      {"\\b", 0, "ab x"},
      {"^", P::MultiLine, "a\nb"},
      {"$", P::MultiLine, "a\nb"},
      // Anchors and boundaries before the first character.
      {"\\bab|\\Bb", 0, "ab x"},
      {"^ab|c", P::MultiLine, "abc\n"},
      {"(?:^|x)a", P::MultiLine, "ax\n"},
      {"a$|b", P::MultiLine, "ab\n"},
      {"\\Ga|b", 0, "abx"},
      {"\\Aa|b", 0, "abx"},
      {"(?:\\z|a)b", 0, "abx"},
      // Look-around and back-references.
      {"(?<=a)b|c", 0, "abcx"},
      {"(?<!a)b", 0, "abx"},
      {"(?=a|b)\\w", 0, "abx"},
      {"(?!a)[ab]c", 0, "abcx"},
      {"(?=(c)|)a?b", 0, "abcx"},
      {"(a|b)\\1", 0, "abx"},
      {"(?:\\1b|(a))+", 0, "abx"},
      {"(a)?\\1b", 0, "abx"},
      // Case-insensitive letters: both cases lead.
      {"ab|cd", P::IgnoreCase, "aAbBcdx"},
      {"(?i)ab|CD", 0, "aAbBcCdD"},
      {"(?i:x)y|Z", 0, "xXyYzZ"},
      {"[a-b]c|d", P::IgnoreCase, "aBcCdx"},
      {"\\Qab\\E|c", P::IgnoreCase, "aAbBc"},
      // Negated classes and the dot.
      {"[^a]b|a[^b]", 0, "ab\nx"},
      {"[^ab]{2}", 0, "abxy"},
      {".b|c", 0, "ab\nc"},
      {".b|c", P::DotAll, "ab\nc"},
      // Characters from 256 up in the wide twin (W, K and Z, see widenWithStandIns).
      {"W|a", 0, "aWZb"},
      {"[aW]b|Zc", 0, "abcWZ"},
      {"[^a]b", 0, "abWZ"},
      {"k|x", P::IgnoreCase, "kKx"},
      {"(?:W|K)a", 0, "aWKk"},
  };
  compareRows(rows, &TestFixture::compare);
}

TYPED_TEST(StartSkipTest, PrefixesAndLeadingCharactersFindWhatEveryPositionFinds) {
  using P = typename TestFixture::P;
  // Patterns that open with a literal prefix or one leading character: a
  // find skips to them before its first try as after a failed one, tests
  // the leading chain and passes over the rest of a leading run.
  const std::vector<Row> rows = {
      {"ab", 0, "abx"},
      {"ab+c|", 0, "abcx"},
      {"a(b|c)*d", 0, "abcd"},
      {"[ab]+c", 0, "abcx"},
      {"a+b", 0, "abx"},
      {"\\d+\\.\\d+", 0, "01.x"},
      {"[0-9]{2}(:[0-9]{2}){1,2}", 0, "01:x"},
      {"[a-c]{2}x?[ab]", 0, "abcx"},
      {"a+?b|c", 0, "abcx"},
      {"[ab]*+b", 0, "abx"},
      {"a+(?=b)", 0, "abx"},
      {"a+\\1", 0, "ab"},
      {"(a)+\\1b", 0, "abx"},
      {"\\w+\\s", 0, "ab x"},
      {"ab", P::IgnoreCase, "aAbBx"},
      {"[^a]+a", 0, "abW"},
  };
  compareRows(rows, &TestFixture::compare);
}

TYPED_TEST(StartSkipTest, LeadingGroupLoopsFindWhatEveryPositionFinds) {
  using P = typename TestFixture::P;
  // Patterns that open with a loop on a group: where its body consumes only
  // characters that cannot begin what follows it, a find passes over every
  // run of them that the text's end or a character that cannot follow
  // ends. Besides every short text, texts of long runs (of the first
  // character, and of the first two alternating) that the end, a separator
  // or a following character ends.
  const std::vector<Row> rows = {
      // The pathological pair and plain shapes, every loop type and count.
      {"(a|aa)*b", 0, "ab!"},
      {"(a+)+b", 0, "ab!"},
      {"(?:ab|cd)*e", 0, "acde!"},
      {"(a|b){2,5}c", 0, "abc!"},
      {"(?:a|b){3}c", 0, "abc!"},
      {"(a|b){2,1}c", 0, "abc!"},
      {"(a|ab)*?c", 0, "abc!"},
      {"(?:a|b)*+c", 0, "abc!"},
      {"(?:a|b)++b", 0, "ab!"},
      {"((a|b)*)c", 0, "abc!"},
      {"(?:a|bc)*d", 0, "abcd!"},
      {"(a|b)*c+d", 0, "abcd"},
      // Bodies that may consume nothing.
      {"(a*)*b", 0, "ab!"},
      {"(a|)*b", 0, "ab!"},
      {"(?:|a)+?b", 0, "ab!"},
      // Continuations that may begin without a character, or test records
      // after the character they begin with.
      {"(a|b)*(?=c)", 0, "abc!"},
      {"(a|b)*\\b", 0, "ab !"},
      {"(a|b)*\\1", 0, "ab!"},
      {"(a|b)*c\\1", 0, "abc!"},
      {"(a|b)*c(?<=bc)", 0, "abc!"},
      {"(a|b)*$", P::MultiLine, "ab\n!"},
      {"(a|b)*c$", P::MultiLine, "abc\n"},
      {"(a|b)*(?:c|d)e", 0, "abcde"},
      // Case-insensitive nodes: both cases in the run and after it.
      {"(?i)(a|b)*C", 0, "aBcC!"},
      {"(a|B)*c", P::IgnoreCase, "abBcC"},
      // Runs that a following character may continue: no pass.
      {"(a|b)*[ab]", 0, "ab!"},
      {"(?:ab)*a", 0, "ab!"},
      {"(.)*x", 0, "ax\n!"},
      {"(?:[^c]|x)*c", 0, "abcW"},
      // Bodies with a test, a quote, a nested group or loop: tried as before.
      {"(?:(a)|b\\1)*c", 0, "abc!"},
      {"(?:\\ba|b)*c", 0, "ab c"},
      {"(?:a\\Qb\\E)*c", 0, "abc!"},
      {"(?:(?:ab)+|c)*d", 0, "abcd"},
      {"(?:(?>a|ab))*c", 0, "abc!"},
      // Characters from 256 up in the wide twin (W, K and Z, see widenWithStandIns):
      // in the body, after it, folded to a byte.
      {"(a|W)*b", 0, "aWb!"},
      {"(a|b)*K", P::IgnoreCase, "abkK!"},
      {"(a|b)*Z", 0, "abZ!"},
      {"(a|b)*c", 0, "abcWZ"},
      // Chains: further loops, repetitions of one character and characters
      // after the loop, whose characters join the body's.
      {"(?:a|aa){0,3}(?:a|aa){0,3}!", 0, "a!b"},
      {"(a|aa){0,63}(a|aa){0,63}(a|aa){0,63}[!]", 0, "a!b"},
      {"(a|b)*c*d", 0, "abcd!"},
      {"(a|b)*a(b)*c", 0, "abc!"},
      {"(a|b)*(c|d)*e", 0, "acbde!"},
      {"(a|b)*b?c", 0, "abc!"},
      {"(a|b)*[bc]+d", 0, "acbd!"},
      {"(?:a|b){2,3}?(?:c){1,2}+d", 0, "acbd!"},
      {"(a|b)*+c{2,}?(d)++e", 0, "acde!"},
      {"((a|b)*(c)*)d", 0, "acbd!"},
      {"(a|b)*(c*)d\\2", 0, "acd!"},
      {"(a|b)*(c)*d\\2", 0, "acd!"},
      {"(?i)(a)*(B)*c", 0, "aBbC!"},
      {"(a)*(b)*c", P::IgnoreCase, "abBC!"},
      {"(a|W)*(b)*c", 0, "aWbc!"},
      {"(a)*b*K", P::IgnoreCase, "abkK!"},
      {"(a)*(b)*Z", 0, "abZ!"},
      {"(a)*b(?:c|d)e", 0, "abcde"},
      // Chains that a following character may continue, that end without a
      // character, or hold a test or a quote: no pass.
      {"(a)*(b)*\\2c", 0, "abc!"},
      {"(a|b)*(b|c)*b", 0, "abc!"},
      {"(a)*(b)*", 0, "ab!"},
      {"(a)*(b)*$", P::MultiLine, "ab\n!"},
      {"(a)*(b)*\\b", 0, "ab !"},
      {"(a)*(b)*(?=c)", 0, "abc!"},
      {"(a)*bcd", 0, "abcd!"},
  };
  for (const Row& row : rows) {
    const std::string alphabet = row.alphabet;
    std::vector<std::string> pieces = charsOf(alphabet);
    pieces.emplace_back(9, alphabet[0]);
    std::string alternating;
    for (int i = 0; i < 5; ++i) alternating += alphabet.substr(0, 2);
    pieces.push_back(alternating);
    std::vector<std::string> texts = textsOf(charsOf(alphabet), 5);
    const std::vector<std::string> runs = textsOf(pieces, 3);
    texts.insert(texts.end(), runs.begin(), runs.end());
    EXPECT_GT(TestFixture::compare(row.pattern, row.flags, texts),
              static_cast<int>(texts.size() / 2))
        << row.pattern;
  }
}

TYPED_TEST(StartSkipTest, WordListsFindWhatEveryPositionFinds) {
  const std::vector<std::string> pieces = {"adapter", "adapt",   "firmware", "firm", "update",
                                           "upd",     "version", "ver",      "a",    "u",
                                           "f",       "v",       " "};
  const std::vector<std::string> texts = textsOf(pieces, 3);
  for (const char* pattern : {"adapter|firmware|update|version", "(?:adapter|update)s?|ver(sion)?",
                              "(up|ad)(?:date|apter)", "(?:firm|soft)ware|a"}) {
    EXPECT_GT(TestFixture::compare(pattern, 0, texts), static_cast<int>(texts.size() / 2))
        << pattern;
  }
}

// Former fault: the filter kept the first characters it looks for as plain
// chars, and the wide twin's search widened them from a signed char (0xE0
// became 0xFFFFFFE0), so it missed every match opening with a character from
// 0x80 to 0xFF. Every first character from 0x80 up (in the wide twin some
// from 256 up too), in each form the filter takes: one first character
// (searched as memchr does), up to four, a list of words; '@' in a pattern
// or text stands for the first character.
TYPED_TEST(StartSkipTest, FirstCharactersFrom0x80UpAreFoundInEveryFilterForm) {
  using P = typename TestFixture::P;
  using String = typename TypeParam::String;
  using Char = typename String::value_type;
  std::vector<std::uint32_t> firsts;
  for (std::uint32_t code = 0x80; code <= 0xFF; ++code) firsts.push_back(code);
  if constexpr (sizeof(Char) > 1) {
    for (std::uint32_t code : {0x100U, 0x17FU, 0x212AU, 0xFFFFU, 0x1F600U}) firsts.push_back(code);
  }
  const char* const forms[] = {"(?:@b|@c)", "(?:@b|xc|yd)", "@bc|d1|e1|f1|g1", "(?:\\Q@b\\E|@c)"};
  const char* const texts[] = {"x@bc", "@c", "@bc@b x@c", "xy@", "@d1", ""};
  for (std::uint32_t code : firsts) {
    const auto with = [code](const char* bytes) {
      String text;
      for (const char* c = bytes; *c != 0; ++c) {
        text.push_back(*c == '@' ? static_cast<Char>(code) : static_cast<Char>(*c));
      }
      return text;
    };
    for (const char* form : forms) {
      for (const unsigned long flags : {0UL, P::IgnoreCase}) {
        P* pattern = P::compile(with(form), flags);
        ASSERT_NE(nullptr, pattern) << form << " " << code;
        // Every form finds its first word in the first text.
        EXPECT_EQ(1, TestFixture::runOver(pattern, with(texts[0]), false).values.at(0)) << form;
        for (const char* text : texts) {
          const auto every = TestFixture::runOver(pattern, with(text), false);
          const auto skipping = TestFixture::runOver(pattern, with(text), true);
          EXPECT_EQ(every.values, skipping.values)
              << form << " flags " << flags << " first 0x" << std::hex << code << " on " << text;
        }
        delete pattern;
      }
    }
  }
}

TYPED_TEST(StartSkipTest, TheSkipsRun) {
  using P = typename TestFixture::P;
  using M = typename TestFixture::M;
  // With the skips, a search over a text where no match can start tries the
  // graph at no position and ends with a true "no match"; trying every
  // position reaches a small work bound. The first text fails the first
  // characters, the second the characters after them.
  P* pattern = P::compile(textOf<TypeParam>("adapter|firmware|update|version"), 0);
  for (const std::string& text : {std::string(4000, 'x'), [] {
                                    std::string pairs;
                                    for (int i = 0; i < 2000; ++i) pairs += "ax";
                                    return pairs;
                                  }()}) {
    M* m = pattern->createMatcher(textOf<TypeParam>(text));
    Hooks::setMemoMode(*m, regex_internal::MemoMode::kOff);
    Hooks::setWorkLimit(*m, 1000);
    EXPECT_FALSE(m->findFirst());
    EXPECT_FALSE(m->exhausted());
    Hooks::setStartSkip(*m, false);
    EXPECT_FALSE(m->findFirst());
    EXPECT_TRUE(m->exhausted());
    delete m;
  }
  delete pattern;
}

TYPED_TEST(StartSkipTest, ALeadingLoopsRunsArePassedOver) {
  using P = typename TestFixture::P;
  using M = typename TestFixture::M;
  // Runs of 18 "a" that "!" ends, then "ab": with the skips no run is
  // tried and the search finds "ab" within a small work bound; trying
  // every position reaches the bound in the first run.
  std::string text;
  for (int i = 0; i < 50; ++i) text += std::string(18, 'a') + "!";
  text += "ab";
  const int ab = static_cast<int>(text.size()) - 2;
  for (const char* patternText :
       {"(a|aa)*b", "(a+)+b", "(?:a|aa)*?b", "(a|aa)*a*(?:a|aa){0,63}b"}) {
    P* pattern = P::compile(textOf<TypeParam>(patternText), 0);
    M* m = pattern->createMatcher(textOf<TypeParam>(text));
    Hooks::setMemoMode(*m, regex_internal::MemoMode::kOff);
    Hooks::setWorkLimit(*m, 1000);
    EXPECT_TRUE(m->findFirst()) << patternText;
    EXPECT_EQ(ab, m->groupStart(0)) << patternText;
    EXPECT_FALSE(m->exhausted()) << patternText;
    Hooks::setStartSkip(*m, false);
    EXPECT_FALSE(m->findFirst()) << patternText;
    EXPECT_TRUE(m->exhausted()) << patternText;
    delete m;
    delete pattern;
  }
}

}  // namespace
