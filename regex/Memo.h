// Memoized backtracking: which states of a match can be remembered as
// failed, worked out once per matcher from the pattern's graph.
//
// A node's match at a text index either succeeds or fails, and when it
// fails it puts back every record it wrote. Whether it fails depends on the
// index and on the records the rest of the graph reads: the group records
// that back-references read, and the iteration count and start of every
// quantified group whose body the node lies in. Where those can be pinned
// down, a failure is a fact about the state (node, index, loop counts) and a
// second visit of the same state can fail at once without running again;
// with every such state visited at most once, a pattern costs at most
// (memo rows x text length) node visits, whatever its nesting.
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
//     iterations read and leave behind, or of a counted one whose count
//     takes more than kMaxRowsPerPoint values.
// Every point has one row per value of the loop counts that can make a
// difference (min(count, minimum) for an unbounded repetition, the count
// for a bounded one). A state in an iteration that has not consumed
// anything yet is not remembered either: whether the group's loop node sees
// progress there depends on where the iteration began.
//
// A pattern all of whose points are kept, and whose repetitions all repeat
// one character, is covered: memoization bounds its work, so no work bound
// is needed. A repetition of a longer atom (quoted text, an atomic group, a
// look-ahead) walks its occurrences again from every entry, which the memo
// does not bound. Every pattern that is not covered keeps the work bound of
// MatcherBase.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace regex_internal {

// Most rows one memo point may have (product of the loop-count values that
// make a difference); a point needing more is left out.
constexpr int kMaxRowsPerPoint = 64;

// A quantified group whose body holds a memo point: the count of its loop
// record picks one of `values` row groups, `stride` rows apart.
struct MemoLoop {
  int gi;
  int values;
  int stride;
};

struct MemoPoint {
  const void* node;
  int base;        // first row
  int loopsBegin;  // the point's loops: MemoPlan::loops[loopsBegin, loopsBegin + loopsCount)
  int loopsCount;
};

struct MemoPlan {
  bool covered = true;  // every memo point is kept
  int rows = 0;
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

// A state's row in the memo, or none (row -1); it holds for text indexes
// above `after`.
struct MemoKey {
  int row = -1;
  int after = 0;
};

// What a repetition of one atom keeps about itself between its entries in
// one match operation, per row: the failed stretch [lo, hi] of positions
// its continuation was tried at, and the stretch [runStart, runEnd) that a
// run of its atom was last found to cover up to its natural end.
struct MemoSpan {
  int lo = 1;
  int hi = 0;
  int runStart = 0;
  int runEnd = -1;
};

// Most failed states one matcher keeps in its set (some tens of MiB); an
// operation that fills it goes on under the work bound (MatcherBase.h).
constexpr std::size_t kMemoSetCap = std::size_t{1} << 20;

// A matcher's memo: one bit per (row, text index) - or, for a text too long
// for bits within kMemoBitsCap, a set of the failed states themselves.
struct MemoState {
  std::unique_ptr<MemoPlan> plan;
  std::vector<std::uint64_t> bits;
  std::unordered_set<std::uint64_t> failedSet;
  bool useSet = false;
  std::uint64_t width = 0;  // text length + 1
  std::vector<MemoSpan> spans;

  bool test(int row, int index) const {
    const std::uint64_t at = static_cast<std::uint64_t>(row) * width + static_cast<std::uint64_t>(index);
    if (useSet) return failedSet.count(at) != 0;
    return (bits[at / 64] >> (at % 64)) & 1U;
  }
  // False when the set is full: the state is then not remembered.
  bool set(int row, int index) {
    const std::uint64_t at = static_cast<std::uint64_t>(row) * width + static_cast<std::uint64_t>(index);
    if (useSet) {
      if (failedSet.size() >= kMemoSetCap) return false;
      failedSet.insert(at);
    } else {
      bits[at / 64] |= std::uint64_t{1} << (at % 64);
    }
    return true;
  }
};

}  // namespace regex_internal
