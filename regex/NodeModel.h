// Node model: a compiled pattern is a graph of NFA nodes, and matching is
// recursive backtracking over it.
//
// Each node's match(text, matcher, index) tests the text at index; when the
// test passes it calls match of its continuation `next` at the index after
// what it consumed and returns that result, so the result that comes back up
// is the end of a match of the whole rest of the graph, or -1. There is no
// separate backtracking stack: a node that writes a matcher record saves the
// old value and puts it back when its continuation fails. Sub-graphs that
// another node runs by itself (a repeated atom, a look-ahead body, an
// alternative) end at an accept node without `next`, which returns the index
// it reached.
//
// This header holds what every node shares: the list of node kinds, the
// twins' base classes, NodeImpl and the helpers by which one node enters
// another. The node templates live in one header per family, each with the
// costs and limits of its family: FrameNodes.h (the start, end, sub-graph
// and accept nodes, the character, quote and class nodes), AnchorNodes.h
// (anchors, boundaries, look-around, back-references), QuantifierNodes.h
// (repetitions of one atom) and GroupNodes.h (groups, group loops,
// alternation). NFANode.h includes them all and defines the concrete
// classes.
//
// Costs and limits. Plain backtracking is exponential in the worst case
// ("(a|aa)*b"); the matcher therefore memoizes (Memo.h) at the alternation,
// group-loop and repetition nodes (GroupNodes.h, QuantifierNodes.h). Every
// node entry goes through visit, which asks MatcherBase::admit - only for a
// pattern that memoization cannot bound (a back-reference after a
// repetition, say) - to bound its total work (MatcherBase.h,
// kMatchVisitLimit); no pattern without back-references and the few
// constructs Memo.h lists can reach that bound, unless the operation fills
// the memo's set (Memo.h). The recursion depth grows
// with the length of the text matched through literal nodes, groups and
// group loops (some 60 to 100 bytes of stack per node entered); below the
// stack floor visit - and the greedy repetition's own recursion,
// enterRepeat - goes on with a fresh stack segment (MatcherBase.h), so a
// text of millions of characters is matched with the same recursion, and
// only one deeper than the operation's stack budget ends as "no match"
// (with exhausted() set) instead of crashing.
//
// Nodes hold no match state; a graph is constant once compiled and shared
// by every matcher of its pattern. No node owns another: the pattern's
// ownership chain frees them, which lets the graph hold cycles (group loops)
// and joins (the accept node after an alternation).
//
// The narrow twin (NFANode, std::string) and the wide twin (NFAUNode,
// std::wstring) share the node templates; the concrete classes, defined at
// the end of NFANode.h, carry the names NFA<kind>Node and NFA<kind>UNode.
// The narrow match takes a depth argument (the nesting of calls) that the
// wide one has not, and only the narrow twin has the debug print.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "regex/MatcherBase.h"
#include "regex/RegexTraits.h"

// Every node kind of the engine, once. Node(Kind, Impl) is a concrete kind:
// the narrow class NFA<Kind>Node and the wide class NFA<Kind>UNode, both
// made from the template regex_internal::<Impl> in the header of its family;
// Base(Kind, Impl) is the abstract base of a family of kinds. The forward
// declarations, the names by which the templates reach the classes
// (NodeKinds) and the class definitions in NFANode.h all come from this
// list: a new kind is one entry here, its template in its family's header
// and the parser code that builds it. A base comes before the kinds derived
// from it.
#define REGEX_NODE_KINDS(Node, Base)                    \
  Node(Start, StartNodeImpl)                            \
  Node(End, EndNodeImpl)                                \
  Node(SubStart, SubStartNodeImpl)                      \
  Node(Accept, AcceptNodeImpl)                          \
  Node(Char, CharNodeImpl)                              \
  Node(CIChar, CICharNodeImpl)                          \
  Node(Quote, QuoteNodeImpl)                            \
  Node(CIQuote, CIQuoteNodeImpl)                        \
  Node(Class, ClassNodeImpl)                            \
  Node(CIClass, CIClassNodeImpl)                        \
  Node(StartOfLine, StartOfLineNodeImpl)                \
  Node(EndOfLine, EndOfLineNodeImpl)                    \
  Node(StartOfInput, StartOfInputNodeImpl)              \
  Node(EndOfInput, EndOfInputNodeImpl)                  \
  Node(WordBoundary, WordBoundaryNodeImpl)              \
  Node(EndOfMatch, EndOfMatchNodeImpl)                  \
  Node(LookAhead, LookAheadNodeImpl)                    \
  Node(LookBehind, LookBehindNodeImpl)                  \
  Node(Reference, ReferenceNodeImpl)                    \
  Base(Quantifier, QuantifierCore)                      \
  Node(GreedyQuantifier, GreedyQuantifierImpl)          \
  Node(LazyQuantifier, LazyQuantifierImpl)              \
  Node(PossessiveQuantifier, PossessiveQuantifierImpl)  \
  Node(GroupHead, GroupHeadNodeImpl)                    \
  Node(GroupTail, GroupTailNodeImpl)                    \
  Node(GroupLoopPrologue, GroupLoopPrologueNodeImpl)    \
  Node(GroupLoop, GroupLoopNodeImpl)                    \
  Node(Or, OrNodeImpl)

namespace regex_internal {

// A node's kind, one per concrete entry of the kind list, as the analyses
// of a graph (Memo.h, StartFilter.h, SearchPlan.h) read it instead of the
// node's dynamic type: each concrete class answers kind() with its own, and
// a class derived from one answers as its base, as it does every other
// question about what it matches (isSingleCharNode, leadingCharTest, ...),
// unless it overrides kind(). kOther, the answer of a class outside the
// list, is a node no analysis sees through.
enum class NodeKind : std::uint8_t {
  kOther,
#define REGEX_KIND_ENUMERATOR(Kind, Impl) k##Kind,
#define REGEX_NO_KIND_ENUMERATOR(Kind, Impl)
  REGEX_NODE_KINDS(REGEX_KIND_ENUMERATOR, REGEX_NO_KIND_ENUMERATOR)
#undef REGEX_KIND_ENUMERATOR
#undef REGEX_NO_KIND_ENUMERATOR
};

}  // namespace regex_internal

#define REGEX_DECLARE_NODE_CLASSES(Kind, Impl) \
  class NFA##Kind##Node;                       \
  class NFA##Kind##UNode;
REGEX_NODE_KINDS(REGEX_DECLARE_NODE_CLASSES, REGEX_DECLARE_NODE_CLASSES)
#undef REGEX_DECLARE_NODE_CLASSES

namespace regex_internal {

// The concrete node classes of a twin, by kind: NodeKinds<Tr>::CharNode is
// NFACharNode or NFACharUNode.
template <class Tr>
struct NodeKinds;

template <>
struct NodeKinds<NarrowTraits> {
#define REGEX_NARROW_NODE(Kind, Impl) using Kind##Node = ::NFA##Kind##Node;
  REGEX_NODE_KINDS(REGEX_NARROW_NODE, REGEX_NARROW_NODE)
#undef REGEX_NARROW_NODE
};

template <>
struct NodeKinds<WideTraits> {
#define REGEX_WIDE_NODE(Kind, Impl) using Kind##Node = ::NFA##Kind##UNode;
  REGEX_NODE_KINDS(REGEX_WIDE_NODE, REGEX_WIDE_NODE)
#undef REGEX_WIDE_NODE
};

}  // namespace regex_internal

class NFANode {
 public:
  NFANode() = default;
  NFANode(const NFANode&) = delete;
  NFANode& operator=(const NFANode&) = delete;
  virtual ~NFANode();
  // Enters every node reachable from this one into found.
  virtual void findAllNodes(std::map<NFANode*, bool>& found);
  // End index of a match of this node and the rest of the graph, or -1.
  virtual int match(const std::string& text, Matcher* matcher, int index, int depth) = 0;
  // Debug dump of this node and the chain after it, at an indent level.
  virtual void print(int indent);
  virtual bool isGroupHeadNode() const { return false; }
  virtual bool isStartOfInputNode() const { return false; }

  // True for nodes that consume exactly one character or fail and write no
  // record (char and class nodes); acceptsChar is then their whole test.
  virtual bool isSingleCharNode() const { return false; }
  virtual bool acceptsChar(char) const { return false; }
  // The single-character node that must accept the character at a position
  // for a match from there to succeed, found through zero-width nodes that
  // only record or pass on; null when there is no such node. Searches use
  // it to pass over positions where the match would fail at once.
  virtual const NFANode* leadingCharTest(int) const { return nullptr; }
  // True, with the character, for a node that accepts exactly one
  // character compared exactly.
  virtual bool literalChar(char*) const { return false; }
  // Sets the bit of every byte value that acceptsChar accepts.
  virtual void acceptedBytes(std::uint64_t bits[]) const;
  // False only for a node that accepts no character from 256 up (which the
  // narrow twin has none of); acceptedBytes then says all it accepts.
  virtual bool mayAcceptAboveBytes() const { return true; }
  // The node a match goes on with, for a node that neither consumes nor
  // tests anything and puts back every record it writes when the rest of
  // the match fails (sub-starts, accepts that lead on, group heads and
  // tails, inline flag groups); null for every other node.
  virtual const NFANode* transparentNext() const { return nullptr; }
  // Called once the graph is complete, before any match: a node may keep
  // what it reads of the graph after it, which never changes from then on.
  virtual void prepare() {}
  // Writes this node's own lines and returns the node the dump goes on with.
  virtual NFANode* printOwn(int indent);
  // The node's kind (NodeKind); kOther for a class outside the kind list.
  virtual regex_internal::NodeKind kind() const { return regex_internal::NodeKind::kOther; }

  NFANode* next = nullptr;
};

class NFAUNode {
 public:
  NFAUNode() = default;
  NFAUNode(const NFAUNode&) = delete;
  NFAUNode& operator=(const NFAUNode&) = delete;
  virtual ~NFAUNode();
  virtual void findAllNodes(std::map<NFAUNode*, bool>& found);
  virtual int match(const std::wstring& text, UMatcher* matcher, int index) = 0;
  virtual bool isGroupHeadNode() const { return false; }
  virtual bool isStartOfInputNode() const { return false; }

  virtual bool isSingleCharNode() const { return false; }
  virtual bool acceptsChar(wchar_t) const { return false; }
  virtual const NFAUNode* leadingCharTest(int) const { return nullptr; }
  virtual bool literalChar(wchar_t*) const { return false; }
  virtual void acceptedBytes(std::uint64_t bits[]) const;
  virtual bool mayAcceptAboveBytes() const { return true; }
  virtual const NFAUNode* transparentNext() const { return nullptr; }
  virtual void prepare() {}
  virtual regex_internal::NodeKind kind() const { return regex_internal::NodeKind::kOther; }

  NFAUNode* next = nullptr;
};

namespace regex_internal {

template <class Tr>
using CharOf = typename Tr::Char;
template <class Tr>
using StringOf = typename Tr::String;
template <class Tr>
using NodeOf = typename Tr::Node;
template <class Tr>
using MatcherOf = typename Tr::Matcher;
template <class Tr>
using PatternOf = typename Tr::Pattern;

// Largest repetition count: the bound of a quantifier without upper bound.
constexpr int kUnbounded = 2147483647;

// Group loop type codes.
constexpr int kLoopGreedy = 0;
constexpr int kLoopReluctant = 1;
constexpr int kLoopPossessive = 2;

template <class String>
inline int lengthOf(const String& text) {
  return static_cast<int>(text.size());
}

// Calls node's match, with the depth in the narrow twin only.
template <class Tr>
inline int enter(NodeOf<Tr>* node, const StringOf<Tr>& text, MatcherOf<Tr>* matcher, int index,
                 int depth) {
  if constexpr (Tr::kWide) {
    (void)depth;
    return node->match(text, matcher, index);
  } else {
    return node->match(text, matcher, index, depth);
  }
}

// The entry of node below the stack floor: on a fresh stack segment.
template <class Tr>
__attribute__((noinline, cold)) int enterOnFreshStack(NodeOf<Tr>* node, const StringOf<Tr>& text,
                                                      MatcherOf<Tr>* matcher, int index,
                                                      int depth) {
  auto entry = [&] { return enter<Tr>(node, text, matcher, index, depth); };
  return matcher->onFreshStack(entry);
}

// Enters node at index: the one way every node calls another, so that the
// matcher's work and stack limits see every step. A missing node ends the
// sub-graph where it stands.
template <class Tr>
inline int visit(NodeOf<Tr>* node, const StringOf<Tr>& text, MatcherOf<Tr>* matcher, int index,
                 int depth) {
  if (node == nullptr) return index;
  if (!matcher->admit()) return -1;
  if (__builtin_expect(matcher->belowStackFloor(), 0))
    return enterOnFreshStack<Tr>(node, text, matcher, index, depth);
  return enter<Tr>(node, text, matcher, index, depth);
}


inline void setBit(std::uint64_t bits[], std::uint32_t code) {
  bits[code / kBitmapWordBits] |= std::uint64_t{1} << (code % kBitmapWordBits);
}
inline bool testBit(const std::uint64_t bits[], std::uint32_t code) {
  return (bits[code / kBitmapWordBits] >> (code % kBitmapWordBits)) & 1U;
}
// True when no byte is in both bitmaps.
inline bool disjointBytes(const std::uint64_t a[], const std::uint64_t b[]) {
  for (std::uint32_t w = 0; w < kBitmapWords; ++w) {
    if ((a[w] & b[w]) != 0) return false;
  }
  return true;
}

// How many zero-width nodes a leading-character search passes through.
constexpr int kLeadingCharSearchDepth = 16;

// The leading-character test of the continuation node, or null.
template <class Tr>
inline const NodeOf<Tr>* leadingTestOf(const NodeOf<Tr>* node) {
  return node == nullptr ? nullptr : node->leadingCharTest(kLeadingCharSearchDepth);
}

// True unless the test shows that no match can start at index.
template <class Tr>
inline bool mayStartAt(const NodeOf<Tr>* test, const StringOf<Tr>& text, int index) {
  return test == nullptr || (index < static_cast<int>(text.size()) && test->acceptsChar(text[index]));
}

// Narrow debug line "<indent><type name><part>\n".
void printIndent(int indent);
void printTypeName(const NFANode* node);

// Behaviour shared by every node class; Base is the twin's node class.
template <class Tr, class Base = NodeOf<Tr>>
class NodeImpl : public Base {
 public:
  // True for the node classes whose prepare does something; only those are
  // prepared when the graph is complete.
  static constexpr bool kPrepares = false;
  // True for the node classes with a member that must be destroyed (a
  // string, a vector); only those are destroyed one by one with their
  // pattern. A class that adds such a member sets it.
  static constexpr bool kOwnsMemory = false;

  // For zero-width nodes that only record or pass on: the test of next.
  const NodeOf<Tr>* passLeadingCharTest(int depth) const {
    if (depth <= 0 || this->next == nullptr) return nullptr;
    return this->next->leadingCharTest(depth - 1);
  }
  // Default debug line: the type name alone; the dump goes on with next.
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("\n");
    return this->next;
  }

 protected:
  int goOn(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    return visit<Tr>(this->next, text, m, index, depth + 1);
  }
};

}  // namespace regex_internal
