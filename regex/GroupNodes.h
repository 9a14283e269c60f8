// Groups, group loops and alternation: the head and tail nodes that record
// where a group starts and ends, the prologue and loop node of a quantified
// group (its iteration count, iteration start and possessive mark live in
// the matcher under the group's number), and the alternation node.
//
// Costs and limits. Plain backtracking is exponential in the worst case
// ("(a|aa)*b"); the alternation and group-loop nodes therefore ask the memo
// (Memo.h) whether the rest of the match has already failed in their state
// and tell it when it does, so a pattern without back-references and the
// few constructs Memo.h lists costs at most (memo states x text length)
// node visits, unless the operation fills the memo's set. The memo rows of
// a loop's counts are Memo.h's; a memo point that would need more than
// kMaxRowsPerPoint of them (a minimum above it, or nested counted loops
// whose counts multiply beyond it), and every point in the body of a
// possessive group repetition, is left out, and such a pattern keeps the
// work bound (MatcherBase.h, kMatchVisitLimit). Each pass through a group
// is a node entry deeper in the recursion, so the depth grows with the
// length of the text matched through groups and group loops (some 60 to 100
// bytes of stack per node entered; below the stack floor the recursion goes
// on with a fresh stack segment, NodeModel.h).
#pragma once

#include <cstdio>
#include <map>

#include "regex/NodeModel.h"

namespace regex_internal {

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

}  // namespace regex_internal
