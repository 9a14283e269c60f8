// Quantifiers: the greedy, lazy and possessive repetitions of one atom other
// than a plain group (a character, a class, a quoted text, a look-ahead, an
// atomic group, a back-reference); an atomic group is itself a possessive
// repetition of its body exactly once. A quantified group, capturing or
// not, is a group loop (GroupNodes.h).
//
// Costs and limits. Plain backtracking is exponential in the worst case;
// the continuation of every repetition is a memo point (Memo.h): the
// repetition asks the memo whether the rest of the match has already failed
// in its state and tells it when it does. A repetition of one character
// passes over the stretch of positions whose continuation it already knows
// to fail and remembers how far a run of its atom reaches, so that a second
// entry into the same run costs nothing.
// A repetition of a single-character atom (".*", "\w{1,4}", "[a-z]+") does
// not recurse per character: it scans the run in a loop and then tries the
// continuation from the farthest position back, which is the same order of
// attempts as the recursive form and keeps the depth independent of the text.
// A repetition of a longer atom (quoted text, an atomic group, a look-ahead)
// walks its occurrences again from every entry, which the memo does not
// bound, so such a pattern keeps the work bound (MatcherBase.h,
// kMatchVisitLimit), as does a repetition inside a possessive group
// repetition; the greedy form recurses once per occurrence through
// enterRepeat, which goes on with a fresh stack segment below the stack
// floor, as visit does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "regex/Memo.h"
#include "regex/NodeModel.h"

namespace regex_internal {

// Minimum count of a repetition of one character above which its minimum
// runs are read through the memo's record of runs.
constexpr int kMemoRunMinimum = 16;

// Test switch, read when a pattern compiles on the calling thread: false
// leaves every greedy repetition giving its run back one occurrence at a
// time, so that tests can compare the results with and without keepsRun.
inline bool& keepRunSwitch() {
  thread_local bool on = true;
  return on;
}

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
      static_assert(kBitmapWords == 4, "the test below reads four words");
      everyByte_ = (accepted_[0] & accepted_[1] & accepted_[2] & accepted_[3]) == ~std::uint64_t{0};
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
    keepsRun_ =
        singleChar_ && nextTest_ != nullptr && keepRunSwitch() && !continuationMayBeginInRun();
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
  // False when the continuation's leading test accepts no character that
  // the atom accepts: then every position inside a run of the atom, where
  // the character is the atom's, fails that test, and a repetition that
  // tries the continuation only where the test passes can try it only
  // where the run ends. Characters from 256 up are shared unless one of the
  // two nodes accepts none of them.
  bool continuationMayBeginInRun() const {
    std::uint64_t follow[kBitmapWords] = {};
    nextTest_->acceptedBytes(follow);
    if (!disjointBytes(follow, accepted_)) return true;
    return inner->mayAcceptAboveBytes() && nextTest_->mayAcceptAboveBytes();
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
  // No character of the atom's run can begin the continuation (see
  // continuationMayBeginInRun): the greedy repetition tries the
  // continuation only where the run ends, as a possessive one would.
  bool keepsRun_ = false;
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
      const int end = this->scanRun(text, m, start, room);
      if (this->keepsRun_) {
        // Only the run's end may pass the test: the loop below would pass
        // over every position before it.
        return mayStartAt<Tr>(test, text, end) ? this->goOn(text, m, end, depth) : -1;
      }
      for (int position = end;; --position) {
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
      if (position <= start || this->keepsRun_) break;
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

}  // namespace regex_internal
