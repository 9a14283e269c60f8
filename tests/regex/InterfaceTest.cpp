// The engine's interface as callers and derived classes see it: a find
// sequence after clearGroups, the class nodes' member set `vals`, the greedy
// repetition's virtual matchInternal, node classes open to derivation, and
// the class renderer's append steps.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "TwinTypes.h"
#include "regex/DebugPrint.h"
#include "regex/NFANode.h"

namespace {

// ---- findNext after clearGroups ---------------------------------------------

template <class Twin>
class FindSequenceTest : public testing::Test {};
using Twins = testing::Types<regex_test::NarrowTwin, regex_test::WideTwin>;
TYPED_TEST_SUITE(FindSequenceTest, Twins);

// One step of a find sequence: an operation, and for findNext and findFirst
// the expected result and group 0's start when it succeeds.
enum class Op { kFindNext, kFindFirst, kClearGroups, kReset };
struct Step {
  Op op;
  bool found;
  int start;
};

// Each case compiles its own pattern and matcher, replays the steps in order and checks every
// find's result, and group 0's start when the find succeeds. In "after a match", "a" on "aba" is
// found at 0; after clearGroups the next findNext finds 0 again rather than 2, and then 2.
TYPED_TEST(FindSequenceTest, ClearGroupsStartsTheNextSearchAtIndexZero) {
  using P = typename TypeParam::PatternT;
  struct Case {
    const char* name;
    const char* pattern;
    const char* text;
    std::vector<Step> steps;
  };
  // Reusable steps: a findNext expected at 0, one expected at 2, one expected to fail, and a
  // clearGroups whose found and start are never read.
  const Step next0{Op::kFindNext, true, 0};
  const Step next2{Op::kFindNext, true, 2};
  const Step none{Op::kFindNext, false, -1};
  const Step clear{Op::kClearGroups, false, -1};
  const Case cases[] = {
      {"after a match", "a", "aba", {next0, clear, next0, next2}},
      {"after the sequence ended", "a", "aba", {next0, next2, none, clear, next0, next2, none}},
      {"after findFirst", "a", "xa", {{Op::kFindFirst, true, 1}, clear, {Op::kFindNext, true, 1}}},
      {"an empty match at 0 is found again", "x*", "ab", {next0, clear, next0, {Op::kFindNext, true, 1}}},
      {"the end anchor restarts at 0 too", "\\Ga", "aab", {next0, {Op::kFindNext, true, 1}, clear, next0}},
      {"without clearGroups an ended sequence stays ended", "a", "a", {next0, none, none, none}},
      {"reset also restarts", "a", "a", {next0, none, {Op::kReset, false, -1}, next0}},
  };
  for (const Case& c : cases) {
    // ASSERT_NE inside the loop ends the whole test at the first pattern that fails to compile, so
    // later cases are skipped.
    P* p = P::compile(TypeParam::text(c.pattern), 0);
    ASSERT_NE(nullptr, p) << c.name;
    auto* m = p->createMatcher(TypeParam::text(c.text));
    int index = 0;
    for (const Step& step : c.steps) {
      bool found = false;
      switch (step.op) {
        case Op::kFindNext: found = m->findNext(); break;
        case Op::kFindFirst: found = m->findFirst(); break;
        case Op::kClearGroups: m->clearGroups(); break;
        case Op::kReset: m->reset(); break;
      }
      // clearGroups and reset give no result, so only the two find operations are checked.
      if (step.op == Op::kFindNext || step.op == Op::kFindFirst) {
        EXPECT_EQ(step.found, found) << c.name << ", step " << index;
        // groupStart(0) is compared only after a successful find; a failing step's start of -1 is
        // never used.
        if (found) {
          EXPECT_EQ(step.start, m->groupStart(0)) << c.name << ", step " << index;
        }
      }
      ++index;
    }
    // The matcher is deleted before the pattern that created it.
    delete m;
    delete p;
  }
}

// ---- The class nodes' member set --------------------------------------------

// What the member set lists, in its own order, as pairs.
template <class Set>
auto listed(const Set& vals) {
  // The pairs are copied in the set's own iteration order, so comparing them with mapOrder checks
  // the order as well as the members.
  std::vector<std::pair<typename Set::key_type, bool>> members;
  for (const auto& member : vals) members.emplace_back(member.first, member.second);
  return members;
}

// The same members in the order a std::map of the character type keeps.
template <class Char>
std::vector<std::pair<Char, bool>> mapOrder(const std::basic_string<Char>& members) {
  // A repeated character collapses into one entry, and every value is true.
  std::map<Char, bool> map;
  for (Char c : members) map[c] = true;
  return {map.begin(), map.end()};
}

TEST(ClassValsTest, NarrowMembersAreEnteredTestedAndListedAsInAMap) {
  NFAClassNode node(false);
  // The length 6 is given because the embedded NUL would otherwise end the literal after two
  // bytes, dropping "\x00", "\x7F", "\x80" and "z".
  const std::string members("a\xE9\x00\x7F\x80z", 6);
  for (char c : members) node.vals[c] = true;
  node.vals['a'] = true;  // a second entry keeps one member
  // Six distinct members give size 6, even though 'a' was entered twice.
  EXPECT_EQ(members.size(), node.vals.size());
  for (char c : members) {
    // The character is printed as an int so that a failing member is readable; bytes from 0x80
    // print as negative values where char is signed.
    EXPECT_EQ(1U, node.vals.count(c)) << int(c);
    ASSERT_NE(node.vals.end(), node.vals.find(c)) << int(c);
    EXPECT_EQ(c, node.vals.find(c)->first);
    EXPECT_TRUE(node.vals.find(c)->second);
  }
  EXPECT_EQ(0U, node.vals.count('b'));
  EXPECT_EQ(node.vals.end(), node.vals.find('b'));
  // A std::map<char, bool> puts the negative chars (bytes from 0x80) first.
  EXPECT_EQ(mapOrder(members), listed(node.vals));
  const auto ordered = mapOrder(members);
  const std::map<char, bool> asMap(ordered.begin(), ordered.end());
  // The member set converts to a std::map<char, bool> that compares equal to one built from the
  // same pairs.
  const std::map<char, bool> converted = node.vals;
  EXPECT_EQ(asMap, converted);
  // Storing false removes the member: count drops to 0, and reading it through operator[] yields
  // false.
  node.vals['z'] = false;
  EXPECT_EQ(0U, node.vals.count('z'));
  EXPECT_FALSE(static_cast<bool>(node.vals['z']));
  EXPECT_TRUE(static_cast<bool>(node.vals['a']));
}

TEST(ClassValsTest, WideMembersAboveTheByteRangeAndNegativeCharactersKeepTheMapsOrder) {
  NFAClassUNode node(false);
  // The members reach above the byte range (0x100, 0x142, 0x10FFFF) and include wchar_t(-5) and
  // NUL, and their listed order must still match a std::map<wchar_t, bool>.
  const std::wstring members = {L'a', wchar_t(0x142), wchar_t(-5), wchar_t(0x10FFFF), wchar_t(0xFF), L'\0',
                                wchar_t(0x100)};
  for (wchar_t c : members) node.vals[c] = true;
  EXPECT_EQ(members.size(), node.vals.size());
  for (wchar_t c : members) EXPECT_EQ(1U, node.vals.count(c)) << int(c);
  EXPECT_EQ(0U, node.vals.count(wchar_t(0x143)));
  EXPECT_EQ(mapOrder(members), listed(node.vals));
  node.vals[wchar_t(0x142)] = false;
  EXPECT_EQ(0U, node.vals.count(wchar_t(0x142)));
  // Setting 0x142 to false shrinks the size by one, so a false entry is not listed.
  EXPECT_EQ(members.size() - 1, node.vals.size());
}

TEST(ClassValsTest, ClassesBuiltFromMemberTextsListTheirMembersAndRenderAsBefore) {
  // The parser builds a bracket class from its member text; the
  // case-insensitive class enters the members lower-cased.
  struct Row {
    const char* members;
    bool ignoreCase;
    bool inverted;
    const char* listed;
    const char* rendered;
  };
  const Row rows[] = {
      {"cab", false, false, "abc", "[a-c]"},
      {"9876543210", false, false, "0123456789", "[0-9]"},
      {"CAB", true, false, "abc", "[a-c]"},
      {"(-", false, false, "(-", "[\\(\\-]"},
      {"a", false, true, "a", "[^a]"},
  };
  for (const Row& row : rows) {
    regex_internal::ClassNodeImpl<regex_internal::N>* node = nullptr;
    // Both a plain and a case-folding node are built from the row's members; only the one the row
    // selects is checked.
    NFAClassNode plain(row.members, row.inverted);
    NFACIClassNode folded(row.members, row.inverted);
    // The cast to the shared base pointer is needed because the two operands of the conditional
    // have different pointer types.
    node = row.ignoreCase ? static_cast<decltype(node)>(&folded) : &plain;
    EXPECT_EQ(mapOrder(std::string(row.listed)), listed(node->vals)) << row.members;
    // The renderer folds consecutive members into a range, so "9876543210" renders as [0-9]. '('
    // and '-' are not adjacent codes, so they render as two escaped singles.
    EXPECT_STREQ(row.rendered, classToString(node->vals, node->inv, true)) << row.members;
  }
  // The wide case-folding node lower-cases 'B' to 'b', and the expected listing keeps 0x143 as it
  // was entered.
  NFACIClassUNode wide(std::wstring{L'B', wchar_t(0x143)}, false);
  EXPECT_EQ(mapOrder(std::wstring{L'b', wchar_t(0x143)}), listed(wide.vals));
}

TEST(ClassValsTest, AMemberEnteredThroughValsIsMatched) {
  // A class node filled by its builder through vals, as the dot's builder
  // does, matches exactly its members.
  Pattern* p = Pattern::compile("x", 0);
  Matcher* m = p->createMatcher("");
  auto* node = static_cast<NFAClassNode*>(p->registerNode(new NFAClassNode(false)));
  node->vals['q'] = true;
  // With no following node, match returns the index after the one character it accepts, or -1 when
  // it rejects it.
  EXPECT_EQ(1, node->match("q", m, 0, 0));
  EXPECT_EQ(-1, node->match("r", m, 0, 0));
  // Setting inv turns the same member set into its complement: 'q' now fails and 'r' matches.
  node->inv = true;
  EXPECT_EQ(-1, node->match("q", m, 0, 0));
  EXPECT_EQ(1, node->match("r", m, 0, 0));
  delete m;
  delete p;
}

// ---- The greedy repetition's matchInternal ------------------------------------

// Counts every step of the repetition: the recursion reaches it only
// through the virtual operation.
class CountingGreedyNode : public NFAGreedyQuantifierNode {
 public:
  using NFAGreedyQuantifierNode::NFAGreedyQuantifierNode;
  // The count is recorded before delegating. The base's recursion reaches each further step
  // through this virtual call, so every step is logged.
  int matchInternal(const std::string& text, Matcher* m, int index, int count, int depth) override {
    counts.push_back(count);
    return NFAGreedyQuantifierNode::matchInternal(text, m, index, count, depth);
  }
  std::vector<int> counts;
};

class CountingGreedyUNode : public NFAGreedyQuantifierUNode {
 public:
  using NFAGreedyQuantifierUNode::NFAGreedyQuantifierUNode;
  // The wide overload takes no depth argument, unlike the narrow one.
  int matchInternal(const std::wstring& text, UMatcher* m, int index, int count) override {
    counts.push_back(count);
    return NFAGreedyQuantifierUNode::matchInternal(text, m, index, count);
  }
  std::vector<int> counts;
};

TEST(GreedyMatchInternalTest, EveryRepetitionStepGoesThroughTheVirtualOperation) {
  // "(ab){1,}" as a repetition of a quoted atom: match takes the minimum
  // run, then matchInternal at counts 1, 2, 3; the fourth run fails.
  Pattern* p = Pattern::compile("x", 0);
  auto* atom = p->registerNode(new NFAQuoteNode("ab"));
  auto* greedy = new CountingGreedyNode(p, atom, 1, regex_internal::kUnbounded);
  p->registerNode(greedy);
  Matcher* m = p->createMatcher("");
  // The minimum of one "ab" is taken by match itself, then matchInternal runs at counts 1, 2 and
  // 3. At 3 a fourth "ab" is missing, so the match ends at 6.
  EXPECT_EQ(6, greedy->match("ababab", m, 0, 0));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), greedy->counts);
  greedy->counts.clear();
  // "x" fails the minimum run, so matchInternal is never entered and counts stays empty.
  EXPECT_EQ(-1, greedy->match("x", m, 0, 0));
  EXPECT_TRUE(greedy->counts.empty());
  delete m;
  delete p;

  UPattern* wp = UPattern::compile(L"x", 0);
  auto* watom = wp->registerNode(new NFAQuoteUNode(L"ab"));
  // With minimum 0 and maximum 2, the steps run at counts 0, 1 and 2; at 2 the maximum stops the
  // repetition, so only 4 of the 6 characters are matched.
  auto* wgreedy = new CountingGreedyUNode(wp, watom, 0, 2);
  wp->registerNode(wgreedy);
  UMatcher* wm = wp->createMatcher(L"");
  EXPECT_EQ(4, wgreedy->match(L"ababab", wm, 0));
  EXPECT_EQ((std::vector<int>{0, 1, 2}), wgreedy->counts);
  delete wm;
  delete wp;
}

// ---- Node classes are open to derivation --------------------------------------

#define EXPECT_NOT_FINAL(Kind, Impl)                                                  \
  static_assert(!std::is_final<NFA##Kind##Node>::value, "NFA" #Kind "Node is final"); \
  static_assert(!std::is_final<NFA##Kind##UNode>::value, "NFA" #Kind "UNode is final");
// REGEX_NODE_KINDS expands the check once for each node kind, so a final node class stops the
// build rather than failing a test; the Impl argument is unused.
REGEX_NODE_KINDS(EXPECT_NOT_FINAL, EXPECT_NOT_FINAL)
#undef EXPECT_NOT_FINAL

// A derived char node with a test of its own still matches through the graph.
class DigitOrCharNode : public NFACharNode {
 public:
  using NFACharNode::NFACharNode;
  int match(const std::string& text, Matcher* m, int index, int depth) override {
    // A digit is accepted in addition to the node's own character, and the match continues with
    // the next node, or ends one character further on when there is none.
    if (index < static_cast<int>(text.size()) && text[index] >= '0' && text[index] <= '9') {
      return next == nullptr ? index + 1 : next->match(text, m, index + 1, depth + 1);
    }
    // Anything else falls back to the base char node's own test.
    return NFACharNode::match(text, m, index, depth);
  }
};

TEST(NodeDerivationTest, ADerivedNodeRunsInPlaceOfItsBase) {
  Pattern* p = Pattern::compile("x", 0);
  Matcher* m = p->createMatcher("");
  auto* node = p->registerNode(new DigitOrCharNode('a'));
  EXPECT_EQ(1, node->match("a", m, 0, 0));
  EXPECT_EQ(1, node->match("7", m, 0, 0));
  // 'b' is neither a digit nor the node's 'a', so both tests reject it.
  EXPECT_EQ(-1, node->match("b", m, 0, 0));
  delete m;
  delete p;
}

// ---- The class renderer's append steps ----------------------------------------

std::map<char, bool> setOf(const std::string& members) {
  std::map<char, bool> set;
  for (char c : members) set[c] = true;
  return set;
}

TEST(ClassAppendTest, EachStepAppendsAtTheRunningPosition) {
  struct Row {
    const char* name;
    const char* before;
    // The lambdas capture nothing, so each converts to this plain function pointer.
    void (*append)(char*, std::size_t, std::size_t&);
    const char* after;
  };
  const Row rows[] = {
      {"plain char", "[", [](char* b, std::size_t s, std::size_t& p) { appendClassChar(b, s, p, 'a'); }, "[a"},
      {"escaped char", "[", [](char* b, std::size_t s, std::size_t& p) { appendClassChar(b, s, p, ']'); }, "[\\]"},
      {"NUL writes nothing", "[", [](char* b, std::size_t s, std::size_t& p) { appendClassChar(b, s, p, 0); }, "["},
      {"hex single", "", [](char* b, std::size_t s, std::size_t& p) { appendClassRun(b, s, p, 1, 1, true, true); },
       "\\x01"},
      {"hex pair", "", [](char* b, std::size_t s, std::size_t& p) { appendClassRun(b, s, p, 1, 2, true, true); },
       "\\x01\\x02"},
      {"hex range", "", [](char* b, std::size_t s, std::size_t& p) { appendClassRun(b, s, p, 0x80, 0xFF, true, true); },
       "\\x80-\\xFF"},
      {"char range", "", [](char* b, std::size_t s, std::size_t& p) { appendClassRun(b, s, p, 'a', 'd', false, true); },
       "a-d"},
      {"char run without ranges", "",
       [](char* b, std::size_t s, std::size_t& p) { appendClassRun(b, s, p, '(', '+', false, false); }, "\\(\\)*+"},
      {"ranges of a span", "[",
       [](char* b, std::size_t s, std::size_t& p) { appendClassRanges(b, s, p, setOf("abcxz0"), 97, 122, false, true); },
       "[a-cxz"},
  };
  for (const Row& row : rows) {
    char buffer[64];
    // Each row starts from its own prefix, with the running position at the prefix's end.
    std::strcpy(buffer, row.before);
    std::size_t position = std::strlen(row.before);
    row.append(buffer, sizeof buffer, position);
    EXPECT_STREQ(row.after, buffer) << row.name;
    // After appending, the position must equal the length of the output, that is, it points at the
    // terminating NUL.
    EXPECT_EQ(std::strlen(row.after), position) << row.name;
  }
}

// The "ranges of a span" row above traces setOf("abcxz0") over 97..122: a-c becomes a range, x and
// z stay singles, and '0' lies outside the span and is left out.
TEST(ClassAppendTest, AFullBufferStaysTerminatedAndIsNeverOverrun) {
  char buffer[8] = {};
  // The memset overwrites the zero initialisation with 'Z', so any byte the append writes beyond
  // its limit would show.
  std::memset(buffer, 'Z', sizeof buffer);
  std::size_t position = 0;
  appendClassRun(buffer, 6, position, 1, 2, true, true);  // "\x01\x02" needs 8 bytes and the NUL
  // With a size of 6, five characters fit ("\x01\") and the sixth byte holds the NUL, so the
  // position stops at 5.
  EXPECT_EQ(5U, position);
  EXPECT_STREQ("\\x01\\", buffer);
  // buffer[6] still holding 'Z' shows nothing was written past the 6 bytes given.
  EXPECT_EQ('Z', buffer[6]);
  // Once the buffer is full, a further append changes neither the position nor the text.
  appendClassChar(buffer, 6, position, 'a');
  EXPECT_EQ(5U, position);
  EXPECT_STREQ("\\x01\\", buffer);
}

}  // namespace
