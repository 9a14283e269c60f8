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
// Costs and limits. Plain backtracking is exponential in the worst case
// ("(a|aa)*b"); the matcher therefore memoizes (Memo.h): the alternation,
// group-loop and repetition nodes ask it whether the rest of the match has
// already failed in their state and tell it when it does, so a pattern
// without back-references costs at most (memo states x text length) node
// visits, and a repetition of one character passes over the stretch of
// positions whose continuation it already knows to fail and remembers how
// far a run of its atom reaches, so that a second entry into the same run
// costs nothing. Every node entry goes through visit, which asks
// MatcherBase::admit - only for a pattern that memoization cannot bound (a
// back-reference after a repetition, say) - to bound its total work
// (MatcherBase.h, kMatchVisitLimit); no pattern without back-references and
// the few constructs Memo.h lists can reach that bound. The recursion depth
// grows with the length of the text matched through literal nodes, groups
// and group loops (some 60 to 100 bytes of stack per node entered); below
// the stack floor visit - and the greedy repetition's own recursion,
// enterRepeat - goes on with a fresh stack segment (MatcherBase.h), so a
// text of millions of characters is matched with the same recursion, and
// only one deeper than the operation's stack budget ends as "no match"
// (with exhausted() set) instead of crashing.
// A repetition of a single-character atom (".*", "\w{1,4}", "[a-z]+") does
// not recurse per character: it scans the run in a loop and then tries the
// continuation from the farthest position back, which is the same order of
// attempts as the recursive form and keeps the depth independent of the text.
// Class membership below 256 is one bit test; above it a binary search.
//
// Nodes hold no match state; a graph is constant once compiled and shared
// by every matcher of its pattern. No node owns another: the pattern's
// ownership chain frees them, which lets the graph hold cycles (group loops)
// and joins (the accept node after an alternation).
//
// The narrow twin (NFANode, std::string) and the wide twin (NFAUNode,
// std::wstring) share the templates below; the concrete classes at the end
// of this file carry the names NFA<kind>Node and NFA<kind>UNode. The narrow
// match takes a depth argument (the nesting of calls) that the wide one has
// not, and only the narrow twin has the debug print.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "regex/MatcherBase.h"
#include "regex/RegexTraits.h"

// Every node kind of the engine, once. Node(Kind, Impl) is a concrete kind:
// the narrow class NFA<Kind>Node and the wide class NFA<Kind>UNode, both
// made from the template regex_internal::<Impl> below; Base(Kind, Impl) is
// the abstract base of a family of kinds. The forward declarations, the
// names by which the templates reach the classes (NodeKinds) and the class
// definitions at the end of this file all come from this list: a new kind
// is one entry here, its template in this file and the parser code that
// builds it. A base comes before the kinds derived from it.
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
  virtual const NFAUNode* transparentNext() const { return nullptr; }
  virtual void prepare() {}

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

// ---- Frame nodes -----------------------------------------------------------

template <class Tr>
class StartNodeImpl : public NodeImpl<Tr> {
 public:
  static constexpr bool kPrepares = true;
  void prepare() override { nextTest_ = leadingTestOf<Tr>(this->next); }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    m->groupStartRecord(0) = index;
    if (m->isWholeMatchMode()) {
      if (index != 0) {
        m->groupStartRecord(0) = -1;
        return -1;
      }
      return this->goOn(text, m, 0, depth);
    }
    // Positions where the pattern's literal prefix, leading characters or
    // start filter cannot match are passed over without a try, from the
    // first one on (MatcherBase::nextStart), and so is the rest of a
    // leading run after a failed try (MatcherBase::resumeAfter).
    const NodeOf<Tr>* test = nextTest_;
    const int length = lengthOf(text);
    int position = m->nextStart(index);
    m->groupStartRecord(0) = position;
    int result = -1;
    bool passes = false;  // position is known to pass the test
    for (;;) {
      if (passes || mayStartAt<Tr>(test, text, position)) {
        result = visit<Tr>(this->next, text, m, position, 0);
        if (result >= 0 || m->exhausted()) break;
      }
      if (position >= length) break;
      m->clearAfterTry();
      position = m->nextStart(m->resumeAfter(position));
      passes = test != nullptr && position < length;
      m->groupStartRecord(0) = position;
    }
    if (result < 0) m->groupStartRecord(0) = -1;
    return result;
  }

 private:
  const NodeOf<Tr>* nextTest_ = nullptr;  // the leading-character test of next
};

template <class Tr>
class EndNodeImpl : public NodeImpl<Tr> {
 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int) {
    m->groupEndRecord(0) = index;
    if (m->isWholeMatchMode() && index != lengthOf(text)) {
      m->groupEndRecord(0) = -1;
      return -1;
    }
    return index;
  }
};

template <class Tr>
class SubStartNodeImpl : public NodeImpl<Tr> {
 public:
  const NodeOf<Tr>* leadingCharTest(int depth) const override { return this->passLeadingCharTest(depth); }
  const NodeOf<Tr>* transparentNext() const override { return this->next; }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    return this->goOn(text, m, index, depth);
  }
};

template <class Tr>
class AcceptNodeImpl : public NodeImpl<Tr> {
 public:
  const NodeOf<Tr>* leadingCharTest(int depth) const override { return this->passLeadingCharTest(depth); }
  const NodeOf<Tr>* transparentNext() const override { return this->next; }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (this->next == nullptr) return index;
    return this->goOn(text, m, index, depth);
  }
};

// ---- Literal nodes ---------------------------------------------------------

template <class Tr>
class CharNodeImpl : public NodeImpl<Tr> {
 public:
  explicit CharNodeImpl(CharOf<Tr> ch) : c(ch) {}
  bool isSingleCharNode() const override { return true; }
  bool acceptsChar(CharOf<Tr> x) const override { return x == c; }
  const NodeOf<Tr>* leadingCharTest(int) const override { return this; }
  bool literalChar(CharOf<Tr>* out) const override {
    *out = c;
    return true;
  }
  void acceptedBytes(std::uint64_t bits[]) const override {
    if (Tr::code(c) < kByteRange) setBit(bits, Tr::code(c));
  }
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(0x%02X)\n", static_cast<unsigned>(Tr::code(c)));
    return this->next;
  }

  CharOf<Tr> c;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index < lengthOf(text) && text[index] == c) return this->goOn(text, m, index + 1, depth);
    return -1;
  }
};

template <class Tr>
class CICharNodeImpl : public CharNodeImpl<Tr> {
 public:
  explicit CICharNodeImpl(CharOf<Tr> ch) : CharNodeImpl<Tr>(Tr::fold(ch)) {}
  bool acceptsChar(CharOf<Tr> x) const override { return Tr::fold(x) == this->c; }
  bool literalChar(CharOf<Tr>*) const override { return false; }
  void acceptedBytes(std::uint64_t bits[]) const override {
    for (std::uint32_t code = 0; code < kByteRange; ++code) {
      if (Tr::fold(static_cast<CharOf<Tr>>(code)) == this->c) setBit(bits, code);
    }
  }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index < lengthOf(text) && Tr::fold(text[index]) == this->c) {
      return this->goOn(text, m, index + 1, depth);
    }
    return -1;
  }
};

template <class Tr>
class QuoteNodeImpl : public NodeImpl<Tr> {
 public:
  static constexpr bool kOwnsMemory = true;
  explicit QuoteNodeImpl(const StringOf<Tr>& s) : str(s) {}
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(%s)\n", str.c_str());
    return this->next;
  }

  StringOf<Tr> str;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int length = lengthOf(str);
    if (length > lengthOf(text) - index) return -1;
    if (str.compare(0, str.size(), text, index, str.size()) != 0) return -1;
    return this->goOn(text, m, index + length, depth);
  }
};

// Compares the stretch of the text at index with str letter by letter,
// folding both sides; the whole length counts, embedded NULs included.
template <class Tr>
class CIQuoteNodeImpl : public QuoteNodeImpl<Tr> {
 public:
  explicit CIQuoteNodeImpl(const StringOf<Tr>& s) : QuoteNodeImpl<Tr>(s) {}

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int length = lengthOf(this->str);
    if (length > lengthOf(text) - index) return -1;
    if (!m->spend(static_cast<std::uint64_t>(length))) return -1;
    for (int i = 0; i < length; ++i) {
      if (Tr::fold(text[index + i]) != Tr::fold(this->str[i])) return -1;
    }
    return this->goOn(text, m, index + length, depth);
  }
};

// The member set of a class node, `vals`, used as the map from characters
// to bool that the node model names: `vals[c] = true` enters c, `count` and
// `find` test one character, iteration lists the members in the order of
// the character type (as a std::map<Char, bool> orders its keys: in the
// narrow twin the bytes from 0x80 up, which are negative chars, come
// first), and it converts to such a map for the debug renderers. Assigning
// false through `vals[c]` takes c out again.
//
// Its storage is what matching reads: a bitmap of the members below 256,
// so that membership of a byte is one bit test, and a list of the members
// above (wide twin only), ordered as the character type orders them and
// searched by halving. Filling it costs what filling the bitmap costs, so a
// compile pays nothing for the map view.
template <class Tr>
class ClassMemberSet {
 public:
  using Char = CharOf<Tr>;
  using key_type = Char;
  using mapped_type = bool;
  using value_type = std::pair<Char, bool>;
  using size_type = std::size_t;

  // Writes through `vals[c]`: true enters c, false takes it out.
  class Reference {
   public:
    Reference(ClassMemberSet* set, Char c) : set_(set), c_(c) {}
    Reference& operator=(bool member) {
      if (member) {
        set_->insert(c_);
      } else {
        set_->erase(c_);
      }
      return *this;
    }
    operator bool() const { return set_->contains(c_); }

   private:
    ClassMemberSet* set_;
    Char c_;
  };

  // Walks the members in ascending order of the character type.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ClassMemberSet::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    const_iterator(const ClassMemberSet* set, std::uint64_t rank) : set_(set), rank_(rank) { settle(); }
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    const_iterator& operator++() {
      rank_ = set_->nextRank(rank_ + 1);
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return rank_ == other.rank_; }
    bool operator!=(const const_iterator& other) const { return rank_ != other.rank_; }

   private:
    void settle() {
      if (rank_ != kEnd) current_ = value_type(codeOfRank(rank_), true);
    }
    const ClassMemberSet* set_ = nullptr;
    std::uint64_t rank_ = kEnd;
    value_type current_{};
  };
  using iterator = const_iterator;

  Reference operator[](Char c) { return Reference(this, c); }
  size_type count(Char c) const { return contains(c) ? 1 : 0; }
  const_iterator find(Char c) const { return contains(c) ? const_iterator(this, rankOf(c)) : end(); }
  const_iterator begin() const { return const_iterator(this, nextRank(0)); }
  const_iterator end() const { return const_iterator(this, kEnd); }
  size_type size() const {
    size_type total = above_.size();
    for (std::uint64_t word : bits_) total += static_cast<size_type>(__builtin_popcountll(word));
    return total;
  }
  bool empty() const { return size() == 0; }
  operator std::map<Char, bool>() const {
    std::map<Char, bool> members;
    for (const value_type& member : *this) members.emplace_hint(members.end(), member.first, true);
    return members;
  }

  bool contains(Char c) const {
    const std::uint32_t code = Tr::code(c);
    if (code < kByteRange) return testBit(bits_, code);
    return std::binary_search(above_.begin(), above_.end(), rankOf(c));
  }
  void insert(Char c) {
    const std::uint32_t code = Tr::code(c);
    if (code < kByteRange) {
      setBit(bits_, code);
      return;
    }
    const std::uint64_t rank = rankOf(c);
    const auto position = std::lower_bound(above_.begin(), above_.end(), rank);
    if (position == above_.end() || *position != rank) above_.insert(position, rank);
  }
  void erase(Char c) {
    const std::uint32_t code = Tr::code(c);
    if (code < kByteRange) {
      bits_[code / kBitmapWordBits] &= ~(std::uint64_t{1} << (code % kBitmapWordBits));
      return;
    }
    const auto position = std::lower_bound(above_.begin(), above_.end(), rankOf(c));
    if (position != above_.end() && *position == rankOf(c)) above_.erase(position);
  }
  // Enters every member of a member text, folded when `fold` is set. The
  // bitmap words are gathered in registers: setting the bits one by one in
  // memory would make each member wait for the store of the one before.
  void insertAll(const StringOf<Tr>& members, bool fold) {
    static_assert(kBitmapWords == 4, "the gathering below keeps four words");
    std::uint64_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
    const std::size_t aboveBefore = above_.size();
    for (Char c : members) {
      const Char member = fold ? Tr::fold(c) : c;
      const std::uint32_t code = Tr::code(member);
      if (code >= kByteRange) {
        above_.push_back(rankOf(member));
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << (code % kBitmapWordBits);
      switch (code / kBitmapWordBits) {
        case 0: w0 |= bit; break;
        case 1: w1 |= bit; break;
        case 2: w2 |= bit; break;
        default: w3 |= bit; break;
      }
    }
    bits_[0] |= w0;
    bits_[1] |= w1;
    bits_[2] |= w2;
    bits_[3] |= w3;
    if (above_.size() != aboveBefore && !std::is_sorted(above_.begin(), above_.end(), std::less_equal<>())) {
      std::sort(above_.begin(), above_.end());
      above_.erase(std::unique(above_.begin(), above_.end()), above_.end());
    }
  }
  // The members below 256, one bit per byte value.
  const std::uint64_t* byteBits() const { return bits_; }

 private:
  static constexpr std::uint64_t kEnd = ~std::uint64_t{0};
  // A character's place in the order of the character type: its code with
  // the sign bit flipped for a signed type, so that negative characters come
  // first, as a std::map<Char, bool> orders them.
  static constexpr std::uint64_t kSignFlip =
      std::is_signed<Char>::value ? std::uint64_t{1} << (8 * sizeof(Char) - 1) : 0;
  static constexpr std::uint64_t kCodeMask = (std::uint64_t{1} << (8 * sizeof(Char))) - 1;
  static std::uint64_t rankOf(Char c) {
    return (static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<Char>>(c)) & kCodeMask) ^ kSignFlip;
  }
  static Char codeOfRank(std::uint64_t rank) {
    return static_cast<Char>(static_cast<std::make_unsigned_t<Char>>(rank ^ kSignFlip));
  }
  // Smallest rank of a member at or above `from`, or kEnd.
  std::uint64_t nextRank(std::uint64_t from) const {
    std::uint64_t best = kEnd;
    const auto above = std::lower_bound(above_.begin(), above_.end(), from);
    if (above != above_.end()) best = *above;
    for (std::uint32_t code = 0; code < kByteRange; ++code) {
      const std::uint64_t rank = rankOf(static_cast<Char>(code));
      if (rank >= from && rank < best && testBit(bits_, code)) best = rank;
    }
    return best;
  }

  std::uint64_t bits_[kBitmapWords] = {};
  std::vector<std::uint64_t> above_;  // ranks of the members from 256 up, ascending
};

// A class node: one character that is (or, inverted, is not) a member of
// `vals`. Matching reads the member set's bitmap directly.
template <class Tr>
class ClassNodeImpl : public NodeImpl<Tr> {
 public:
  // Only wide members above 255 live in the member set's vector.
  static constexpr bool kOwnsMemory = Tr::kWide;
  explicit ClassNodeImpl(bool inverted) : inv(inverted) {}
  ClassNodeImpl(const StringOf<Tr>& members, bool inverted) : inv(inverted) { vals.insertAll(members, false); }
  bool isSingleCharNode() const override { return true; }
  bool acceptsChar(CharOf<Tr> x) const override { return vals.contains(x) != inv; }
  const NodeOf<Tr>* leadingCharTest(int) const override { return this; }

  // Enters a member exactly as given (the case-insensitive node's builder
  // gives lower-case members).
  void insert(CharOf<Tr> c) { vals.insert(c); }
  void acceptedBytes(std::uint64_t bits[]) const override {
    const std::uint64_t* members = vals.byteBits();
    for (std::uint32_t word = 0; word < kBitmapWords; ++word) bits[word] |= inv ? ~members[word] : members[word];
  }
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(%d vals, inv=%s)\n", static_cast<int>(vals.size()), inv ? "true" : "false");
    return this->next;
  }

  bool inv;
  ClassMemberSet<Tr> vals;

 protected:
  bool contains(CharOf<Tr> c) const { return vals.contains(c); }
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index < lengthOf(text) && contains(text[index]) != inv) {
      return this->goOn(text, m, index + 1, depth);
    }
    return -1;
  }
};

template <class Tr>
class CIClassNodeImpl : public ClassNodeImpl<Tr> {
 public:
  explicit CIClassNodeImpl(bool inverted) : ClassNodeImpl<Tr>(inverted) {}
  CIClassNodeImpl(const StringOf<Tr>& members, bool inverted) : ClassNodeImpl<Tr>(inverted) {
    this->vals.insertAll(members, true);
  }
  bool acceptsChar(CharOf<Tr> x) const override { return this->contains(Tr::fold(x)) != this->inv; }
  void acceptedBytes(std::uint64_t bits[]) const override {
    for (std::uint32_t code = 0; code < kByteRange; ++code) {
      if (acceptsChar(static_cast<CharOf<Tr>>(code))) setBit(bits, code);
    }
  }
  // The case-insensitive class writes no line of its own.
  NodeOf<Tr>* describe(int) { return this->next; }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index < lengthOf(text) && this->contains(Tr::fold(text[index])) != this->inv) {
      return this->goOn(text, m, index + 1, depth);
    }
    return -1;
  }
};

// ---- Anchors, boundaries, look-around, back-references ---------------------

inline bool isLineTerminator(std::uint32_t code) { return code == '\r' || code == '\n'; }

template <class Tr>
class StartOfLineNodeImpl : public NodeImpl<Tr> {
 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index == 0 || isLineTerminator(Tr::code(text[index - 1]))) {
      return this->goOn(text, m, index, depth);
    }
    return -1;
  }
};

template <class Tr>
class EndOfLineNodeImpl : public NodeImpl<Tr> {
 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index >= lengthOf(text) || isLineTerminator(Tr::code(text[index]))) {
      return this->goOn(text, m, index, depth);
    }
    return -1;
  }
};

template <class Tr>
class StartOfInputNodeImpl : public NodeImpl<Tr> {
 public:
  bool isStartOfInputNode() const override { return true; }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index == 0) return this->goOn(text, m, index, depth);
    return -1;
  }
};

template <class Tr>
class EndOfInputNodeImpl : public NodeImpl<Tr> {
 public:
  explicit EndOfInputNodeImpl(bool allowTerminator) : term(allowTerminator) {}
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(term=%s)\n", term ? "true" : "false");
    return this->next;
  }

  bool term;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int length = lengthOf(text);
    bool passes = index == length;
    if (!passes && term) {
      if (index == length - 1 && isLineTerminator(Tr::code(text[length - 1]))) passes = true;
      if (index == length - 2 && text[length - 2] == '\r' && text[length - 1] == '\n') passes = true;
    }
    if (passes) return this->goOn(text, m, index, depth);
    return -1;
  }
};

// Word characters of the boundary test: ASCII letters only. A position
// outside the text, before the first or after the last character, counts as
// a non-word character, at the text end as at index 0.
inline bool isBoundaryWordChar(std::uint32_t code) {
  return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
}

template <class Tr>
class WordBoundaryNodeImpl : public NodeImpl<Tr> {
 public:
  explicit WordBoundaryNodeImpl(bool positive) : pos(positive) {}
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(pos=%s)\n", pos ? "true" : "false");
    return this->next;
  }

  bool pos;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const bool before = index > 0 && isBoundaryWordChar(Tr::code(text[index - 1]));
    const bool at = index < lengthOf(text) && isBoundaryWordChar(Tr::code(text[index]));
    if ((before != at) == pos) return this->goOn(text, m, index, depth);
    return -1;
  }
};

template <class Tr>
class EndOfMatchNodeImpl : public NodeImpl<Tr> {
 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index == m->lastMatchEnd()) return this->goOn(text, m, index, depth);
    return -1;
  }
};

template <class Tr>
class LookAheadNodeImpl : public NodeImpl<Tr> {
 public:
  LookAheadNodeImpl(NodeOf<Tr>* body, bool positive) : pos(positive), inner(body) {}
  void findAllNodes(std::map<NodeOf<Tr>*, bool>& found) override {
    if (inner != nullptr) inner->findAllNodes(found);
    NodeImpl<Tr>::findAllNodes(found);
  }
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(pos=%s)\n", pos ? "true" : "false");
    if (inner != nullptr) inner->print(indent + 1);
    return this->next;
  }

  bool pos;
  NodeOf<Tr>* inner;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const bool matched = visit<Tr>(inner, text, m, index, depth + 1) >= 0;
    if (matched) m->noteRecordsLeft();
    if (matched == pos) return this->goOn(text, m, index, depth);
    return -1;
  }
};

template <class Tr>
class LookBehindNodeImpl : public NodeImpl<Tr> {
 public:
  static constexpr bool kOwnsMemory = true;
  LookBehindNodeImpl(const StringOf<Tr>& s, bool positive) : pos(positive), str(s) {}
  // The node of an inline flag group (empty text, positive) always passes.
  const NodeOf<Tr>* leadingCharTest(int depth) const override {
    return pos && str.empty() ? this->passLeadingCharTest(depth) : nullptr;
  }
  const NodeOf<Tr>* transparentNext() const override { return pos && str.empty() ? this->next : nullptr; }
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(str=%s, pos=%s)\n", str.c_str(), pos ? "true" : "false");
    return this->next;
  }

  bool pos;
  StringOf<Tr> str;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int length = lengthOf(str);
    const bool found =
        length <= index && str.compare(0, str.size(), text, index - length, str.size()) == 0;
    if (found == pos) return this->goOn(text, m, index, depth);
    return -1;
  }
};

// Repeats the text of capturing group gi. A number that names no capturing
// group of the pattern is a group that is never set: it matches the empty
// text, as a group that took no part in the match does.
template <class Tr>
class ReferenceNodeImpl : public NodeImpl<Tr> {
 public:
  explicit ReferenceNodeImpl(int groupIndex) : gi(groupIndex) {}
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(gi=%d)\n", gi);
    return this->next;
  }

  int gi;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (gi <= 0 || gi >= m->capturingCount()) return this->goOn(text, m, index, depth);
    const int start = m->groupStartRecord(gi);
    const int end = m->groupEndRecord(gi);
    if (start < 0 || end < start || end == start) return this->goOn(text, m, index, depth);
    const int length = end - start;
    if (length > lengthOf(text) - index) return -1;
    if (text.compare(index, length, text, start, length) != 0) return -1;
    return this->goOn(text, m, index + length, depth);
  }
};

// ---- Quantifiers -----------------------------------------------------------

// Minimum count of a repetition of one character above which its minimum
// runs are read through the memo's record of runs.
constexpr int kMemoRunMinimum = 16;

// Common part of the three repetitions of one atom: the bounds, the atom
// (whose continuation is an accept node, so a run of it returns the index
// after one occurrence) and the minimum runs.
template <class Tr>
class QuantifierCore : public NodeImpl<Tr> {
 public:
  QuantifierCore(PatternOf<Tr>* pattern, NodeOf<Tr>* atom, int minimum, int maximum)
      : min(minimum < 0 ? 0 : minimum), max(maximum), inner(atom) {
    if (inner->next == nullptr) {
      inner->next = pattern->template makeNode<typename NodeKinds<Tr>::AcceptNode>();
      singleChar_ = inner->isSingleCharNode();
    }
    if (singleChar_) {
      // The atom is complete when it is quantified: copy its answer for
      // every byte value into a bitmap the repetition loops read directly.
      inner->acceptedBytes(accepted_);
      everyByte_ = true;
      for (std::uint64_t word : accepted_) everyByte_ = everyByte_ && word == ~std::uint64_t{0};
    }
  }
  void findAllNodes(std::map<NodeOf<Tr>*, bool>& found) override {
    if (inner != nullptr) inner->findAllNodes(found);
    NodeImpl<Tr>::findAllNodes(found);
  }
  static constexpr bool kPrepares = true;
  void prepare() override {
    nextTest_ = leadingTestOf<Tr>(this->next);
    nextIsLiteral_ = nextTest_ != nullptr && nextTest_->literalChar(&nextLiteral_);
  }
  // True when the atom is one char or class node.
  bool repeatsOneChar() const { return singleChar_; }
  // The leading-character test of the continuation, or null.
  const NodeOf<Tr>* continuationTest() const { return nextTest_; }
  // A repetition of a single character that needs at least one occurrence
  // starts with that character.
  const NodeOf<Tr>* leadingCharTest(int) const override {
    return singleChar_ && min >= 1 && max >= 1 ? inner : nullptr;
  }
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(min=%d, max=%d)\n", min, max);
    printIndent(indent + 1);
    std::printf("inner\n");
    if (inner != nullptr) inner->print(indent + 2);
    return this->next;
  }

  int min;
  int max;
  NodeOf<Tr>* inner;

 protected:
  // Position after the minimum runs; -1 when one failed, or the position of
  // a run that consumed nothing.
  int minimumRuns(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    int position = index;
    if (singleChar_) {
      // Under the memo a long minimum reads the run already found.
      const MemoKey key = min > kMemoRunMinimum ? memoKey(m) : MemoKey{};
      if (key.row >= 0) {
        const int end = memoRun(text, m, m->memoSpan(key.row), position, min);
        return end - position == min ? end : -1;
      }
      if (!m->spend(static_cast<std::uint64_t>(min))) return -1;
      const int length = lengthOf(text);
      for (int k = 0; k < min; ++k) {
        if (position >= length || !accepts(text[position])) return -1;
        ++position;
      }
      return position;
    }
    for (int k = 0; k < min; ++k) {
      const int end = visit<Tr>(inner, text, m, position, depth + 1);
      if (end >= 0) m->noteRecordsLeft();
      if (end <= position) return end;
      position = end;
    }
    return position;
  }
  // Single-character atom: end of the longest run from position, at most
  // count more occurrences.
  int scanRun(const StringOf<Tr>& text, MatcherOf<Tr>* m, int position, int count) {
    const int length = lengthOf(text);
    int end = position;
    if (!Tr::kWide && everyByte_) {
      end = count < length - position ? position + count : length;
    } else {
      while (count > 0 && end < length && accepts(text[end])) {
        ++end;
        --count;
      }
    }
    m->spend(static_cast<std::uint64_t>(end - position));
    return end;
  }
  bool accepts(CharOf<Tr> c) const {
    const std::uint32_t code = Tr::code(c);
    if (code < kByteRange) return testBit(accepted_, code);
    return inner->acceptsChar(c);
  }
  // The continuation from index, through the memo: every way out of a
  // repetition goes on here, so its failure at an index is remembered once.
  int goOnMemo(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth,
               const MemoKey& key) {
    if (m->memoFailed(key, index)) return -1;
    const int result = this->goOn(text, m, index, depth);
    if (result < 0) m->memoFail(key, index);
    return result;
  }
  // Notes that the continuation failed at every position of [lowest, end]
  // at a level, joined to the stretch already known at the same level where
  // the two meet. A stretch known at a lower level says more and is kept.
  static void noteFailedStretch(MemoSpan& span, int lowest, int end, int level) {
    if (end < lowest) return;
    const bool known = span.lo <= span.hi;
    if (known && span.level == level && span.hi >= lowest - 1 && span.lo <= end + 1) {
      span.lo = std::min(span.lo, lowest);
      span.hi = std::max(span.hi, end);
    } else if (!known || level <= span.level) {
      span.lo = lowest;
      span.hi = end;
      span.level = level;
    }
  }
  // True when position lies in the span's failed stretch at the key's level.
  static bool inFailedStretch(const MemoSpan& span, const MemoKey& key, int position) {
    return position >= span.lo && position <= span.hi && span.level <= key.level;
  }
  MemoKey memoKey(MatcherOf<Tr>* m) const {
    return m->memoKey(static_cast<const NodeOf<Tr>*>(this));
  }
  // scanRun through the memo's record of the last run: every position of
  // [runStart, runEnd] has its longest run end at runEnd, so a later entry
  // inside it costs nothing and one before it scans only up to it.
  int memoRun(const StringOf<Tr>& text, MatcherOf<Tr>* m, MemoSpan& span, int position, int count) {
    if (position < span.runStart || position > span.runEnd) {
      const int length = lengthOf(text);
      const int stopAt = span.runEnd >= 0 && position < span.runStart ? span.runStart : length;
      int end = position;
      if (!Tr::kWide && everyByte_) {
        end = stopAt;
      } else {
        while (end < stopAt && accepts(text[end])) ++end;
      }
      m->spend(static_cast<std::uint64_t>(end - position));
      // A scan that reached the recorded run joins it: its end stands.
      span.runStart = position;
      if (end != stopAt || stopAt == length) span.runEnd = end;
    }
    return count < span.runEnd - position ? position + count : span.runEnd;
  }

  bool singleChar_ = false;  // the atom is one char or class node
  // What prepare found after the repetition: the continuation's leading-
  // character test, and whether that test is one exact character.
  const NodeOf<Tr>* nextTest_ = nullptr;
  CharOf<Tr> nextLiteral_{};
  bool nextIsLiteral_ = false;

 private:
  std::uint64_t accepted_[kBitmapWords] = {};  // the atom's answer per byte value
  bool everyByte_ = false;                               // ... which is yes for all of them
};

template <class Tr, bool Wide = Tr::kWide>
class GreedyQuantifierImpl;

// The greedy repetition. Its `matchInternal` (the repetition from a position
// with a count of occurrences taken) is a virtual operation of the twin's
// greedy class, appended after the node model's; the recursion goes through
// it, so a class derived from the greedy node sees every step.
template <class Tr>
class GreedyQuantifierCore : public NodeKinds<Tr>::QuantifierNode {
 public:
  using NodeKinds<Tr>::QuantifierNode::QuantifierNode;

  int repeatFrom(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int count, int depth) {
    if (count < this->max) {
      const int end = visit<Tr>(this->inner, text, m, index, depth + 1);
      if (end >= 0) m->noteRecordsLeft();
      if (end > index) {
        const int result = enterRepeat(text, m, end, count + 1, depth + 1);
        if (result != -1) return result;
      }
    }
    return this->goOnMemo(text, m, index, depth, this->memoKey(m));
  }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int start = this->minimumRuns(text, m, index, depth);
    if (start < 0) return -1;
    if (!this->singleChar_) return enterRepeat(text, m, start, this->min, depth);
    // Give occurrences back one at a time, trying the continuation only
    // where its leading character can match; a literal leading character
    // is looked for by a plain backward scan. Under the memo, the stretch
    // of positions whose continuation is known to fail is passed over.
    const NodeOf<Tr>* test = this->nextTest_;
    const CharOf<Tr> literal = this->nextLiteral_;
    const bool byLiteral = this->nextIsLiteral_;
    const int length = lengthOf(text);
    const int room = this->max > this->min ? this->max - this->min : 0;
    const auto key = this->memoKey(m);
    if (key.row < 0) {
      for (int position = this->scanRun(text, m, start, room);; --position) {
        if (byLiteral) {
          while (position > start && (position >= length || text[position] != literal)) --position;
          if (position >= length || text[position] != literal) return -1;
        }
        if (byLiteral || mayStartAt<Tr>(test, text, position)) {
          const int result = this->goOn(text, m, position, depth);
          if (result >= 0) return result;
          if (m->exhausted()) return -1;
        }
        if (position == start) return -1;
      }
    }
    MemoSpan& span = m->memoSpan(key.row);
    const int end = this->memoRun(text, m, span, start, room);
    const int lowest = std::max(start, key.after + 1);  // lowest position the memo may speak for
    for (int position = end;; --position) {
      if (position >= lowest && this->inFailedStretch(span, key, position)) {
        position = std::max(span.lo, lowest);
      } else if (byLiteral ? position < length && text[position] == literal
                           : mayStartAt<Tr>(test, text, position)) {
        const int result = this->goOn(text, m, position, depth);
        if (result >= 0) return result;
        if (m->exhausted()) return -1;
      }
      if (position <= start) break;
    }
    this->noteFailedStretch(span, lowest, end, key.level);
    return -1;
  }

  // Calls the twin's virtual matchInternal. The recursion of a repetition
  // passes through here, not through visit, so the stack floor is checked
  // here too.
  int enterRepeat(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int count, int depth) {
    auto* self = static_cast<GreedyQuantifierImpl<Tr>*>(this);
    auto repeat = [&] {
      if constexpr (Tr::kWide) {
        return self->matchInternal(text, m, index, count);
      } else {
        return self->matchInternal(text, m, index, count, depth);
      }
    };
    if (__builtin_expect(m->belowStackFloor(), 0)) return m->onFreshStack(repeat);
    return repeat();
  }
};

template <class Tr>
class GreedyQuantifierImpl<Tr, false> : public GreedyQuantifierCore<Tr> {
 public:
  using GreedyQuantifierCore<Tr>::GreedyQuantifierCore;
  virtual int matchInternal(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int count, int depth) {
    return this->repeatFrom(text, m, index, count, depth);
  }
};

template <class Tr>
class GreedyQuantifierImpl<Tr, true> : public GreedyQuantifierCore<Tr> {
 public:
  using GreedyQuantifierCore<Tr>::GreedyQuantifierCore;
  virtual int matchInternal(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int count) {
    return this->repeatFrom(text, m, index, count, 0);
  }
};

template <class Tr>
class LazyQuantifierImpl : public NodeKinds<Tr>::QuantifierNode {
 public:
  using NodeKinds<Tr>::QuantifierNode::QuantifierNode;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    int position = this->minimumRuns(text, m, index, depth);
    if (position < 0) return -1;
    const NodeOf<Tr>* test = this->singleChar_ ? this->nextTest_ : nullptr;
    const auto key = this->memoKey(m);
    if (this->singleChar_ && key.row >= 0) {
      // Under the memo: the same positions in the same order, passing over
      // the stretch whose continuation is known to fail.
      MemoSpan& span = m->memoSpan(key.row);
      const int room = this->max > this->min ? this->max - this->min : 0;
      const int end = this->memoRun(text, m, span, position, room);
      const int lowest = std::max(position, key.after + 1);
      for (int at = position;; ++at) {
        if (at >= lowest && this->inFailedStretch(span, key, at)) {
          at = span.hi;
        } else if (mayStartAt<Tr>(test, text, at)) {
          const int result = this->goOnMemo(text, m, at, depth, key);
          if (result != -1) return result;
          if (m->exhausted()) return -1;
        }
        if (at >= end) break;
      }
      this->noteFailedStretch(span, lowest, end, key.level);
      return -1;
    }
    for (int count = this->min; count < this->max; ++count) {
      if (mayStartAt<Tr>(test, text, position)) {
        const int result = this->goOnMemo(text, m, position, depth, key);
        if (result != -1) return result;
        if (m->exhausted()) return -1;
      }
      const int end = this->singleChar_ ? this->scanRun(text, m, position, 1)
                                        : visit<Tr>(this->inner, text, m, position, depth + 1);
      if (end >= 0 && !this->singleChar_) m->noteRecordsLeft();
      if (end <= position) return -1;
      position = end;
    }
    return this->goOnMemo(text, m, position, depth, key);
  }
};

template <class Tr>
class PossessiveQuantifierImpl : public NodeKinds<Tr>::QuantifierNode {
 public:
  using NodeKinds<Tr>::QuantifierNode::QuantifierNode;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    int position = this->minimumRuns(text, m, index, depth);
    if (position < 0) return -1;
    const auto key = this->memoKey(m);
    if (this->singleChar_) {
      const int room = this->max > this->min ? this->max - this->min : 0;
      const int end = key.row < 0 ? this->scanRun(text, m, position, room)
                                  : this->memoRun(text, m, m->memoSpan(key.row), position, room);
      return this->goOnMemo(text, m, end, depth, key);
    }
    for (int count = this->min; count < this->max; ++count) {
      const int end = visit<Tr>(this->inner, text, m, position, depth + 1);
      if (end >= 0) m->noteRecordsLeft();
      if (end <= position) break;
      position = end;
    }
    return this->goOnMemo(text, m, position, depth, key);
  }
};

// ---- Groups, group loops, alternation --------------------------------------

template <class Tr>
class GroupNodeImpl : public NodeImpl<Tr> {
 public:
  explicit GroupNodeImpl(int groupIndex) : gi(groupIndex) {}
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(gi=%d)\n", gi);
    return this->next;
  }

  int gi;
};

template <class Tr>
class GroupHeadNodeImpl : public GroupNodeImpl<Tr> {
 public:
  using GroupNodeImpl<Tr>::GroupNodeImpl;
  bool isGroupHeadNode() const override { return true; }
  const NodeOf<Tr>* leadingCharTest(int depth) const override { return this->passLeadingCharTest(depth); }
  const NodeOf<Tr>* transparentNext() const override { return this->next; }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    int& record = m->groupStartRecord(this->gi);
    const int saved = record;
    record = index;
    const int result = this->goOn(text, m, index, depth);
    if (result < 0) m->groupStartRecord(this->gi) = saved;
    return result;
  }
};

template <class Tr>
class GroupTailNodeImpl : public GroupNodeImpl<Tr> {
 public:
  using GroupNodeImpl<Tr>::GroupNodeImpl;
  const NodeOf<Tr>* leadingCharTest(int depth) const override { return this->passLeadingCharTest(depth); }
  const NodeOf<Tr>* transparentNext() const override { return this->next; }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    int& record = m->groupEndRecord(this->gi);
    const int saved = record;
    record = index;
    const int result = this->goOn(text, m, index, depth);
    if (result < 0) m->groupEndRecord(this->gi) = saved;
    return result;
  }
};

template <class Tr>
class GroupLoopPrologueNodeImpl : public GroupNodeImpl<Tr> {
 public:
  using GroupNodeImpl<Tr>::GroupNodeImpl;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int gi = this->gi;
    const int savedCount = m->loopCountRecord(gi);
    const int savedMark = m->possessiveMarkRecord(gi);
    const int savedStart = m->loopStartRecord(gi);
    m->loopCountRecord(gi) = 0;
    m->possessiveMarkRecord(gi) = 0;
    m->loopStartRecord(gi) = -1;
    const int result = this->goOn(text, m, index, depth);
    if (result < 0) {
      m->loopCountRecord(gi) = savedCount;
      m->possessiveMarkRecord(gi) = savedMark;
      m->loopStartRecord(gi) = savedStart;
    }
    return result;
  }
};

// The loop node of a quantified group: every pass through the group's body
// comes back here through the group's tail. Its state (iteration count,
// iteration start, possessive mark) lives in the matcher under gi.
template <class Tr>
class GroupLoopNodeImpl : public NodeImpl<Tr> {
 public:
  GroupLoopNodeImpl(NodeOf<Tr>* body, int minimum, int maximum, int groupIndex, int loopType)
      : gi(groupIndex), min(minimum), max(maximum), type(loopType), inner(body) {}
  void findAllNodes(std::map<NodeOf<Tr>*, bool>& found) override {
    if (inner != nullptr) inner->findAllNodes(found);
    NodeImpl<Tr>::findAllNodes(found);
  }
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    const char* name = type == kLoopGreedy      ? "greedy"
                       : type == kLoopReluctant ? "reluctant"
                                                : "possessive";
    std::printf("(gi=%d, min=%d, max=%d, type=%s)\n", gi, min, max, name);
    return this->next;
  }

  int gi;
  int min;
  int max;
  int type;
  NodeOf<Tr>* inner;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const bool progress = m->loopStartRecord(gi) < index;
    const int count = m->loopCountRecord(gi);
    if (!progress || (count >= min && count >= max)) return this->goOn(text, m, index, depth);
    // The state here is the index and the count.
    const auto key = m->memoKey(static_cast<const NodeOf<Tr>*>(this), count);
    if (m->memoFailed(key, index)) return -1;
    int result = -1;
    if (count < min) {
      // Forced: another iteration, and no continuation when it fails.
      ++m->loopCountRecord(gi);
      const int savedStart = m->loopStartRecord(gi);
      m->loopStartRecord(gi) = index;
      result = visit<Tr>(inner, text, m, index, depth + 1);
      if (result < 0) {
        m->loopStartRecord(gi) = savedStart;
        --m->loopCountRecord(gi);
      }
    } else if (type == kLoopGreedy) {
      result = iterateGreedy(text, m, index, depth);
    } else if (type == kLoopReluctant) {
      result = iterateReluctant(text, m, index, depth);
    } else if (type == kLoopPossessive) {
      result = iteratePossessive(text, m, index, depth);
    }
    if (result < 0) m->memoFail(key, index);
    return result;
  }

  int iterateGreedy(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int savedStart = m->loopStartRecord(gi);
    m->loopStartRecord(gi) = index;
    ++m->loopCountRecord(gi);
    const int result = visit<Tr>(inner, text, m, index, depth + 1);
    if (result >= 0) return result;
    --m->loopCountRecord(gi);
    m->loopStartRecord(gi) = savedStart;
    return this->goOn(text, m, index, depth);
  }

  int iterateReluctant(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int direct = this->goOn(text, m, index, depth);
    if (direct >= 0) return direct;
    const int savedStart = m->loopStartRecord(gi);
    m->loopStartRecord(gi) = index;
    ++m->loopCountRecord(gi);
    const int result = visit<Tr>(inner, text, m, index, depth + 1);
    if (result >= 0) return result;
    --m->loopCountRecord(gi);
    m->loopStartRecord(gi) = savedStart;
    return result;
  }

  int iteratePossessive(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int savedStart = m->loopStartRecord(gi);
    m->possessiveMarkRecord(gi) = m->loopCountRecord(gi);
    m->loopStartRecord(gi) = index;
    ++m->loopCountRecord(gi);
    const int result = visit<Tr>(inner, text, m, index, depth + 1);
    if (result >= 0) return result;
    --m->loopCountRecord(gi);
    m->loopStartRecord(gi) = savedStart;
    if (m->loopCountRecord(gi) == m->possessiveMarkRecord(gi)) return this->goOn(text, m, index, depth);
    return -1;
  }
};

template <class Tr>
class OrNodeImpl : public NodeImpl<Tr> {
 public:
  OrNodeImpl(NodeOf<Tr>* first, NodeOf<Tr>* second) : one(first), two(second) {}
  void findAllNodes(std::map<NodeOf<Tr>*, bool>& found) override {
    if (one != nullptr) one->findAllNodes(found);
    if (two != nullptr) two->findAllNodes(found);
    NodeImpl<Tr>::findAllNodes(found);
  }
  // Each branch prints on through the join; the node's own next is empty.
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("\n");
    printIndent(indent + 1);
    std::printf("one\n");
    if (one != nullptr) one->print(indent + 2);
    printIndent(indent + 1);
    std::printf("two\n");
    if (two != nullptr) two->print(indent + 2);
    return nullptr;
  }

  NodeOf<Tr>* one;
  NodeOf<Tr>* two;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const auto key = m->memoKey(static_cast<const NodeOf<Tr>*>(this));
    if (m->memoFailed(key, index)) return -1;
    int result = visit<Tr>(one, text, m, index, depth + 1);
    if (result == -1) result = visit<Tr>(two, text, m, index, depth + 1);
    if (result < 0) m->memoFail(key, index);
    return result;
  }
};

// ---- The twins' final classes ----------------------------------------------

template <class Impl>
class NarrowNode : public Impl {
 public:
  using Impl::Impl;
  int match(const std::string& text, Matcher* matcher, int index, int depth) override {
    return this->step(text, matcher, index, depth);
  }
  NFANode* printOwn(int indent) override { return this->describe(indent); }
};

template <class Impl>
class WideNode : public Impl {
 public:
  using Impl::Impl;
  int match(const std::wstring& text, UMatcher* matcher, int index) override {
    return this->step(text, matcher, index, 0);
  }
};

using N = NarrowTraits;
using W = WideTraits;

}  // namespace regex_internal

// The node classes of both twins, one pair per entry of the kind list
// (the top of this file). None is final: a class may derive from any of them.
#define REGEX_DEFINE_NODE_CLASSES(Kind, Impl)                                                   \
  class NFA##Kind##Node : public regex_internal::NarrowNode<regex_internal::Impl<regex_internal::N>> { \
   public:                                                                                    \
    using NarrowNode::NarrowNode;                                                             \
  };                                                                                          \
  class NFA##Kind##UNode : public regex_internal::WideNode<regex_internal::Impl<regex_internal::W>> { \
   public:                                                                                    \
    using WideNode::WideNode;                                                                 \
  };
// The abstract base of a family of kinds: the implementation alone, no match.
#define REGEX_DEFINE_BASE_NODE_CLASSES(Kind, Impl)                            \
  class NFA##Kind##Node : public regex_internal::Impl<regex_internal::N> {    \
   public:                                                                    \
    using Impl::Impl;                                                         \
  };                                                                          \
  class NFA##Kind##UNode : public regex_internal::Impl<regex_internal::W> {   \
   public:                                                                    \
    using Impl::Impl;                                                         \
  };
REGEX_NODE_KINDS(REGEX_DEFINE_NODE_CLASSES, REGEX_DEFINE_BASE_NODE_CLASSES)
#undef REGEX_DEFINE_NODE_CLASSES
#undef REGEX_DEFINE_BASE_NODE_CLASSES
