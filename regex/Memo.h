// Memoized backtracking: which states of a match can be remembered as
// failed, worked out once per pattern from its graph (the memo plan, which
// the pattern owns and its matchers share; each matcher keeps only its own
// memo of failed states).
//
// A node's match at a text index either succeeds or fails, and when it
// fails it puts back every record it wrote. Whether it fails depends on the
// index and on the records the rest of the graph reads: the group records
// that back-references read, and the iteration count and start of every
// quantified group whose body the node lies in. Where those can be pinned
// down, a failure is a fact about the state (node, index, loop counts) and a
// second visit of the same state can fail at once without running again;
// with every such state visited at most once, a pattern costs at most
// (memo states x text length) node visits, whatever its nesting (a bit row
// is one state per index, a row of counts one per count it stands for).
//
// The remembered nodes (memo points) are those where a backtracking search
// comes back to the same state: alternations, group loops (in the branch
// that may iterate), and the continuation of every repetition of one atom.
// A point is left out when a failure there is not a fact about its state:
//   - a back-reference lies after it: the group records it reads depend on
//     the path taken to the point; or a "\G", whose previous match end a
//     search resets after its first try;
//   - a sub-graph that runs by itself and writes group records (a capturing
//     group inside a look-ahead or an atomic group) lies after it: such a
//     sub-graph may succeed and leave its records when the match after it
//     fails, so skipping the failed part would leave other records;
//   - it lies in the body of a possessive group repetition, whose mark the
//     iterations read and leave behind; or it needs more than
//     kMaxRowsPerPoint rows (the product of the counts of nested counted
//     loops below).
// Every point has rows for the loop counts that can make a difference. For
// an unbounded repetition every count from its minimum on acts alike, so
// min(count, minimum) picks a bit row. For a bounded one a count below the
// minimum is forced to iterate and has a bit row of its own; from the
// minimum on, a failure at count c is a failure at every larger count too:
// the larger count only has fewer iterations left, and the iterations it
// may still take, greedy or lazy, are ones count c may take as well, so its
// ways to go on are a subset of those of c. (Group records do not enter:
// the memo records only that the whole rest of the match failed.) Such a
// loop's counts from the minimum on therefore share one row of count cells,
// each holding the smallest count that failed there (kMemoCountBits each),
// where that takes less room than one bit row per count; a loop then costs
// min + 1 rows whatever its maximum. A maximum below the minimum runs the
// loop exactly min times, so its counts go up to the minimum. A loop node's
// own count, in the branch that may iterate, is such a count from the
// minimum on. A point has at most one dimension of count cells; the other
// loops around it pick bit rows by their exact count.
// A state in an iteration that has not consumed anything yet is not
// remembered either: whether the group's loop node sees progress there
// depends on where the iteration began.
//
// An alternation node that only the second branch of another alternation
// point reaches (the rest of "a|b|c") is no point of its own: it runs only
// inside that point's visit, in the same state, so that point's memo covers
// it.
//
// A pattern all of whose points are kept, and whose repetitions all repeat
// one character, is covered: memoization bounds its work, so no work bound
// is needed. A repetition of a longer atom (quoted text, an atomic group, a
// look-ahead) walks its occurrences again from every entry, which the memo
// does not bound. Every pattern that is not covered keeps the work bound of
// MatcherBase.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace regex_internal {

// Most rows one memo point may have (the product of the loop-count values
// that make a difference); a point needing more is left out.
constexpr int kMaxRowsPerPoint = 1024;

// A count cell: the smallest level (count - minimum + 1) of a loop count at
// which the rest of the match failed in a state; 0 when none is known.
using MemoCount = std::uint16_t;
constexpr int kMemoCountBits = 16;
constexpr int kMaxMemoLevel = 65535;

// A quantified group around a memo point whose count picks one of `values`
// row groups, `stride` rows apart (the count's exact value, or
// min(count, minimum) for an unbounded loop).
struct MemoLoop {
  int gi;
  int values;
  int stride;
};

// Which loop count of a point its count cells hold: none, the point's own
// (a loop node's count in the branch that may iterate), or an enclosing
// loop's.
enum class MemoCountKind { kNone, kOwn, kEnclosing };

struct MemoPoint {
  const void* node;
  int base;        // first bit row
  int loopsBegin;  // the point's exact loops: MemoPlan::loops[loopsBegin, loopsBegin + loopsCount)
  int loopsCount;
  int exactRows;   // rows the exact loops and the own count's bit rows span together
  // A loop node's own count: counts below ownMin have a bit row each, the
  // counts from it on share the rest of the ownRows bit rows (the last one
  // standing for every larger count), unless they are kept in count cells.
  int ownMin = 0;
  int ownRows = 1;
  MemoCountKind countKind = MemoCountKind::kNone;
  int countGi = 0;   // the enclosing loop kept in count cells
  int countMin = 0;  // its minimum: a count below it picks bit rows after the exact ones
  int countRow = 0;  // first row of count cells
};

struct MemoPlan {
  bool covered = true;  // every memo point is kept
  int rows = 0;         // bit rows, then count rows
  int bitRows = 0;
  std::vector<MemoPoint> points;
  std::vector<MemoLoop> loops;
  // Open-addressing index of points by node; -1 marks an empty slot.
  std::vector<int> slots;

  void index();
  const MemoPoint* find(const void* node) const {
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t s = hash(node) & mask;; s = (s + 1) & mask) {
      const int at = slots[s];
      if (at < 0) return nullptr;
      if (points[static_cast<std::size_t>(at)].node == node) return &points[static_cast<std::size_t>(at)];
    }
  }
  static std::size_t hash(const void* node) {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(node) >> 4) * 0x9E3779B97F4A7C15ULL >> 20);
  }
};

// The plan of the graph starting at head (Memo.cpp).
template <class Tr>
std::unique_ptr<MemoPlan> buildMemoPlan(const typename Tr::Node* head);

}  // namespace regex_internal

namespace regex_internal {

// A state's row in the memo, or none (row -1), and its level: 1 in a bit
// row, the loop count's level in a row of count cells. It holds for text
// indexes above `after`.
struct MemoKey {
  int row = -1;
  int after = 0;
  int level = 1;
};

// What a repetition of one atom keeps about itself between its entries in
// one match operation, per row: the stretch [lo, hi] of positions its
// continuation was tried at and failed, at `level` and so at every level
// above, and the stretch [runStart, runEnd) that a run of its atom was
// last found to cover up to its natural end.
struct MemoSpan {
  int lo = 1;
  int hi = 0;
  int level = 1;
  int runStart = 0;
  int runEnd = -1;
};

// Most failed states one matcher keeps in its set (about 48 bytes each); an
// operation that fills it goes on under the work bound (MatcherBase.h).
constexpr std::size_t kMemoSetCap = std::size_t{1} << 20;

// A matcher's memo: one bit per (bit row, text index) and one count cell
// per (count row, text index) - or, for a text too long for that table
// within kMemoTableBytesCap (MatcherBase.h), a map of the failed states
// themselves to their smallest level.
struct MemoState {
  const MemoPlan* plan = nullptr;  // the pattern's (PatternBase::memoPlan)
  std::vector<std::uint64_t> bits;
  std::vector<MemoCount> counts;
  std::unordered_map<std::uint64_t, MemoCount> failedSet;
  bool useSet = false;
  std::uint64_t width = 0;  // text length + 1
  std::uint64_t bitRows = 0;
  std::vector<MemoSpan> spans;

  bool test(const MemoKey& key, int index) const {
    const std::uint64_t row = static_cast<std::uint64_t>(key.row);
    const std::uint64_t at = row * width + static_cast<std::uint64_t>(index);
    if (useSet) {
      const auto found = failedSet.find(at);
      return found != failedSet.end() && found->second <= key.level;
    }
    if (row < bitRows) return (bits[at / 64] >> (at % 64)) & 1U;
    const MemoCount cell = counts[at - bitRows * width];
    return cell != 0 && cell <= key.level;
  }
  // False when the set is full: the state is then not remembered.
  bool set(const MemoKey& key, int index) {
    const std::uint64_t row = static_cast<std::uint64_t>(key.row);
    const std::uint64_t at = row * width + static_cast<std::uint64_t>(index);
    const auto level = static_cast<MemoCount>(key.level);
    if (useSet) {
      const auto found = failedSet.find(at);
      if (found != failedSet.end()) {
        found->second = std::min(found->second, level);
        return true;
      }
      if (failedSet.size() >= kMemoSetCap) return false;
      failedSet.emplace(at, level);
    } else if (row < bitRows) {
      bits[at / 64] |= std::uint64_t{1} << (at % 64);
    } else {
      MemoCount& cell = counts[at - bitRows * width];
      if (cell == 0 || cell > level) cell = level;
    }
    return true;
  }
};

}  // namespace regex_internal
