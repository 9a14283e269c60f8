// The narrow debug dump and its renderers: graph dumps as tables of
// pattern and expected output, and the class and character renderers.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <typeinfo>

#include "regex/DebugPrint.h"
#include "regex/NFANode.h"
#include "regex/Pattern.h"

namespace {

// Compiles the pattern, runs its print() while gtest redirects stdout, and returns the printed
// text. A compile failure is recorded as a failed expectation and yields an empty string, so the
// caller's comparison fails too instead of dereferencing null.
std::string dump(const std::string& pattern, unsigned long flags = 0) {
  Pattern* p = Pattern::compile(pattern, flags);
  EXPECT_NE(nullptr, p) << pattern;
  if (p == nullptr) return "";
  testing::internal::CaptureStdout();
  p->print();
  // Pushes anything print left in stdio's buffer into the redirected stream before the capture is
  // read; text still buffered at that point would be missing from the returned string.
  std::fflush(stdout);
  delete p;
  return testing::internal::GetCapturedStdout();
}

// One expected dump. Nested graphs, such as an or-node's alternatives, a quantifier's body or a
// look-ahead's contents, appear two spaces deeper, under a one, two or inner heading where the
// dump gives one.
struct DumpRow {
  const char* pattern;
  unsigned long flags;
  const char* dump;
};

// Pins each dump exactly, node by node; every node name carries the length prefix checked in
// NodeClassesCarryTheirNames.
TEST(DebugPrintTest, GraphDumps) {
  const DumpRow rows[] = {
      {"", 0, "Pattern():\n  12NFAStartNode\n  15NFASubStartNode\n  10NFAEndNode\n"},
      {"a\xE9", 0,
       "Pattern(a\xE9):\n  12NFAStartNode\n  15NFASubStartNode\n  11NFACharNode(0x61)\n"
       "  11NFACharNode(0xE9)\n  10NFAEndNode\n"},
      {"A", Pattern::IgnoreCase, "Pattern(A):\n  12NFAStartNode\n  15NFASubStartNode\n  13NFACICharNode(0x61)\n  10NFAEndNode\n"},
      {"a*+", Pattern::Literal, "Pattern(a*+):\n  12NFAStartNode\n  12NFAQuoteNode(a*+)\n  10NFAEndNode\n"},
      {"a|b", 0,
       "Pattern(a|b):\n  12NFAStartNode\n  9NFAOrNode\n    one\n      15NFASubStartNode\n      11NFACharNode(0x61)\n"
       "      13NFAAcceptNode\n      13NFAAcceptNode\n      10NFAEndNode\n    two\n      15NFASubStartNode\n"
       "      11NFACharNode(0x62)\n      13NFAAcceptNode\n      13NFAAcceptNode\n      10NFAEndNode\n"},
      {"[0-9]?", 0,
       "Pattern([0-9]?):\n  12NFAStartNode\n  15NFASubStartNode\n  23NFAGreedyQuantifierNode(min=0, max=1)\n"
       "    inner\n      12NFAClassNode(10 vals, inv=false)\n      13NFAAcceptNode\n  10NFAEndNode\n"},
      {"[a]", Pattern::IgnoreCase, "Pattern([a]):\n  12NFAStartNode\n  15NFASubStartNode\n  10NFAEndNode\n"},
      {"(ab){2,3}?", 0,
       "Pattern((ab){2,3}?):\n  12NFAStartNode\n  15NFASubStartNode\n  24NFAGroupLoopPrologueNode(gi=1)\n"
       "  16NFAGroupLoopNode(gi=1, min=2, max=3, type=reluctant)\n  10NFAEndNode\n"},
      {"(?:a)*+", 0,
       "Pattern((?:a)*+):\n  12NFAStartNode\n  15NFASubStartNode\n  24NFAGroupLoopPrologueNode(gi=-1)\n"
       "  16NFAGroupLoopNode(gi=-1, min=0, max=2147483647, type=possessive)\n  10NFAEndNode\n"},
      {"(a)\\1", 0,
       "Pattern((a)\\1):\n  12NFAStartNode\n  15NFASubStartNode\n  16NFAGroupHeadNode(gi=1)\n  11NFACharNode(0x61)\n"
       "  16NFAGroupTailNode(gi=1)\n  16NFAReferenceNode(gi=1)\n  10NFAEndNode\n"},
      {"(?=x)(?<!y)\\b\\B\\Z$^\\G\\A", 0,
       "Pattern((?=x)(?<!y)\\b\\B\\Z$^\\G\\A):\n  12NFAStartNode\n  15NFASubStartNode\n  16NFALookAheadNode(pos=true)\n"
       "    15NFASubStartNode\n    11NFACharNode(0x78)\n    13NFAAcceptNode\n  17NFALookBehindNode(str=y, pos=false)\n"
       "  19NFAWordBoundaryNode(pos=true)\n  19NFAWordBoundaryNode(pos=false)\n  17NFAEndOfInputNode(term=true)\n"
       "  17NFAEndOfInputNode(term=false)\n  19NFAStartOfInputNode\n  17NFAEndOfMatchNode\n  19NFAStartOfInputNode\n"
       "  10NFAEndNode\n"},
      {"(?m)^$", 0,
       "Pattern((?m)^$):\n  12NFAStartNode\n  15NFASubStartNode\n  17NFALookBehindNode(str=, pos=true)\n"
       "  18NFAStartOfLineNode\n  16NFAEndOfLineNode\n  10NFAEndNode\n"},
      {"\\Qa\\E*?x{2}+", 0,
       "Pattern(\\Qa\\E*?x{2}+):\n  12NFAStartNode\n  15NFASubStartNode\n  21NFALazyQuantifierNode(min=0, max=2147483647)\n"
       "    inner\n      12NFAQuoteNode(a)\n      13NFAAcceptNode\n  27NFAPossessiveQuantifierNode(min=2, max=2)\n"
       "    inner\n      11NFACharNode(0x78)\n      13NFAAcceptNode\n  10NFAEndNode\n"},
  };
  for (const DumpRow& row : rows) EXPECT_EQ(row.dump, dump(row.pattern, row.flags)) << row.pattern;
}

// Builds a class as a map holding true for each listed byte; a repeated byte collapses into one
// entry, and an empty string gives an empty class.
std::map<char, bool> setOf(const std::string& members) {
  std::map<char, bool> set;
  for (char c : members) set[c] = true;
  return set;
}

// Builds the class of all 256 byte values except those listed; allBut("a") holds 255 entries, a
// near-full set for the renderer's complement path.
std::map<char, bool> allBut(const std::string& missing) {
  std::map<char, bool> set;
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    if (missing.find(c) == std::string::npos) set[c] = true;
  }
  return set;
}

TEST(DebugPrintTest, ClassRenderer) {
  struct Row {
    std::map<char, bool> members;
    bool inverted;
    bool tryComplement;
    const char* text;
  };
  // Three or more consecutive members collapse to a range, so \x01 to \x03 gives [\x01-\x03],
  // while two stay listed as [01]. With tryComplement a near-full set is written as the negation
  // of what it lacks, and a set already marked inverted flips back: allBut("a") renders as [^a] or
  // as [a].
  const Row rows[] = {
      {setOf("0123456789"), false, false, "[0-9]"},
      {setOf("01"), false, false, "[01]"},
      {setOf("("), false, false, "[\\(]"},
      {setOf("\t "), false, false, "[ \\t]"},
      {setOf("\x0B"), false, false, "[\\x0B]"},
      {setOf("\x01\x02"), false, false, "[\\x01\\x02]"},
      {setOf("\x01\x02\x03"), false, false, "[\\x01-\\x03]"},
      {setOf(std::string("\0\n\r\f", 4)), false, false, "[\\0\\r\\n\\f]"},
      {setOf("!\"#"), false, false, "[!\"#]"},
      {setOf("abcxyz"), true, false, "[^a-cx-z]"},
      {setOf("-]"), false, false, "[\\-\\]]"},
      {allBut("a"), false, true, "[^a]"},
      {allBut("a"), true, true, "[a]"},
      {setOf("a"), false, true, "[a]"},
      {setOf(""), false, false, "[]"},
  };
  for (const Row& row : rows) EXPECT_STREQ(row.text, classToString(row.members, row.inverted, row.tryComplement));
  // Fills the upper half, 128 to 255. The expected single range means the renderer must treat
  // these bytes as one contiguous run from 0x80 to 0xFF.
  std::map<char, bool> high;
  for (int value = 128; value < 256; ++value) high[static_cast<char>(value)] = true;
  EXPECT_STREQ("[\\x80-\\xFF]", classToString(high, false, false));
}

TEST(DebugPrintTest, CharacterRenderer) {
  struct Row {
    char c;
    const char* text;
  };
  // The five named control characters get backslash escapes. Other control bytes and high bytes
  // become 0x with two uppercase hex digits, and printable bytes, space included, stand as
  // themselves. The class renderer above writes \x instead of 0x.
  const Row rows[] = {{'\0', "\\0"}, {'\r', "\\r"}, {'\t', "\\t"}, {'\n', "\\n"}, {'\f', "\\f"},
                      {'\x01', "0x01"}, {'\x1F', "0x1F"}, {'\xE9', "0xE9"}, {'a', "a"}, {' ', " "}};
  for (const Row& row : rows) EXPECT_STREQ(row.text, charToString(row.c));
}

// The graph dumps rely on typeid names of the form length then class name, which is how the
// Itanium C++ ABI mangles a class at namespace scope. The U variants are distinct classes with
// their own names.
TEST(DebugPrintTest, NodeClassesCarryTheirNames) {
  EXPECT_STREQ("11NFACharNode", typeid(NFACharNode).name());
  EXPECT_STREQ("12NFACharUNode", typeid(NFACharUNode).name());
  EXPECT_STREQ("10NFAOrUNode", typeid(NFAOrUNode).name());
  EXPECT_STREQ("25NFAGroupLoopPrologueUNode", typeid(NFAGroupLoopPrologueUNode).name());
}

// Builds a four-node graph by hand: start leads to the loop, the loop is given head through its
// constructor, and head leads through tail back to the loop. Finding exactly four nodes shows that
// the walk follows that link as well as next, and that it stops at nodes already in the map
// despite the cycle.
TEST(DebugPrintTest, FindAllNodesEntersEveryNodeOnceInAGraphWithCycles) {
  NFAStartNode start;
  NFAGroupHeadNode head(1);
  NFAGroupTailNode tail(1);
  NFAGroupLoopNode loop(&head, 0, 3, 1, 0);
  start.next = &loop;
  head.next = &tail;
  tail.next = &loop;
  std::map<NFANode*, bool> found;
  start.findAllNodes(found);
  EXPECT_EQ(4u, found.size());
}

}  // namespace
