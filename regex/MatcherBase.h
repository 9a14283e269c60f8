// Matcher: the state of running one compiled pattern over one text.
//
// Matching is recursive backtracking through the pattern's node graph (see
// NodeModel.h); the matcher owns everything a match writes: five flat arrays
// of group records (group start and end, loop iteration count and start,
// possessive mark), addressed directly by group number, the non-capturing
// groups (-1, -2, ...) lying before the origin. They lie in the matcher
// itself when the pattern has few groups (every tool line pattern), else in
// one block allocated when the matcher is made; running a match allocates
// nothing until it memoizes or outgrows the thread's stack.
//
// Three things keep every match finite, whatever pattern or text it is given:
//   - memoization (Memo.h): once a match operation has done some real work
//     (kMemoStartVisits node entries, fewer on a short text), the matcher
//     remembers the states (node, text index, loop counts) at which the
//     rest of the match failed, and a second visit of such a state fails at
//     once. For a pattern all of
//     whose states can be remembered - every pattern without back-references
//     and without the few constructs Memo.h lists - that bounds the node
//     entries of one operation by (memo states x text length), and such an
//     operation has no work bound: it always ends with the true answer.
//   - work: every other match operation (a pattern with back-references,
//     say) may enter at most kMatchVisitLimit nodes (characters scanned by a
//     repetition of a single-character atom count as visits too). A
//     pathological pattern (nested repetitions around a back-reference over
//     a long text) thus ends instead of running for years; exhaustion
//     reports no match, and exhausted() tells it from a real one. A
//     sequence of finds made for one call - findAll here, split, replace and
//     find-nth of the pattern - shares one such bound (CallBudget), so one
//     call costs at most one bound whatever number of matches it finds.
//   - stack: the recursion grows with the text matched. Every node entry
//     compares the current stack position with a floor kStackReserveBytes
//     above the end of the stack it runs on (the thread's, worked out once
//     per thread from its real bounds: a quarter of a small thread's stack,
//     never less than kStackSwitchBytes). Below the floor the entry goes on
//     with a fresh stack segment (kStackSegmentBytes, mapped with a guard
//     page, its own floor kStackReserveBytes above that), and so on, up to
//     kStackBudgetBytes of segments per operation; the segments are
//     unmapped when the operation ends. Past the budget, or when no segment
//     can be mapped, the entry is refused: the match ends as no match, with
//     exhausted(), instead of overflowing the stack. What runs below a
//     floor - the switch to the segment - is bounded by kStackSwitchBytes
//     by construction (Matcher.cpp): it allocates nothing, keeps its
//     contexts on the segment, and calls only C library functions that a
//     switch made once per process, before any match can reach a floor,
//     has already bound.
// Once the work bound or the stack budget is reached every further node
// entry fails at once, so the whole search unwinds quickly and cannot report
// a success.
//
// A find tries the graph only where a match may start (nextStart,
// resumeAfter): at the pattern's literal prefix, where its leading chain or
// start filter passes, past the rest of a leading run after a failed try
// (LeadingChain), and outside the runs of the characters of a leading group
// loop (and of the loops and characters after it) that end without a
// character their continuation may begin with (LeadingLoop) - which, before
// any try, passes over the whole run of "a" in "(a|aa)*b" or "(a+)+b" over
// "aaaa!".
//
// What the matcher reads of the pattern's graph is worked out once per
// pattern and owned by it (PatternBase::memoPlan, searchPlan): a matcher
// only points at the memo plan (Memo.h) and the search plan (SearchPlan.h),
// so a new matcher costs its records and nothing of the graph's analysis.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "regex/Memo.h"
#include "regex/RegexTraits.h"
#include "regex/SearchPlan.h"
#include "regex/StartFilter.h"

namespace regex_internal {

// Most node entries one match operation may make when memoization cannot
// bound its work. Mature backtracking engines use the same order of
// magnitude (PCRE2's default match limit is ten million); this allows a
// little more, well under a second of work.
constexpr std::uint64_t kMatchVisitLimit = 20000000;

// Node entries after which a match operation starts to memoize: below it a
// match runs as plain backtracking, with nothing to set up or clear. A
// short text starts sooner, after kMemoStartPerChar entries per character
// (at least kMemoStartFloor): an ordinary match enters a few nodes per
// character (the Emulex inventory line about 6 to 12), while exponential
// backtracking over 20 characters enters thousands.
constexpr std::uint64_t kMemoStartVisits = 4096;
constexpr std::uint64_t kMemoStartPerChar = 16;
constexpr std::uint64_t kMemoStartFloor = 256;
inline std::uint64_t memoStartFor(std::uint64_t textLength) {
  return std::min(kMemoStartVisits, std::max(kMemoStartFloor, kMemoStartPerChar * (textLength + 1)));
}
// Memoization starts only once the operation's work is this many times the
// words of memo bits it would clear, so that clearing never dominates.
constexpr std::uint64_t kMemoClearRatio = 4;
// Most bytes of the memo table one matcher keeps: its bits and count cells
// for every text index (Memo.h). A text too long for it keeps its failed
// states in a map instead, which holds only the states actually reached.
// Covers a text of 1,000,000 characters for up to 268 bit rows or 16 rows
// of count cells.
constexpr std::uint64_t kMemoTableBytesCap = std::uint64_t{32} << 20;

// Stack left untouched below the recursion: room for one node's frame, the C
// library calls a node makes (case-insensitive compares), the switch to a
// fresh stack segment and the sanitizer's larger frames, with a wide margin.
// A thread whose stack is smaller than four times this keeps a quarter of
// it, but never less than kStackSwitchBytes.
constexpr std::uintptr_t kStackReserveBytes = 256 * 1024;

// One stack segment that the recursion goes on with below the floor, guard
// page included. Mapped without reserving memory: only the pages the
// recursion reaches become resident.
constexpr std::uint64_t kStackSegmentBytes = std::uint64_t{32} << 20;
// Most stack segments one match operation may map, in bytes. A node entry
// takes some 60 to 100 bytes of stack (measured: 288 bytes per character
// for "(x)*", 384 for "(a|b)*c"), so this lets the recursion reach some
// millions of characters. Frames built with AddressSanitizer are four to
// five times larger (unoptimised: 1168 and 1936 bytes per character), and
// so is the budget there.
#if defined(__SANITIZE_ADDRESS__)
#define REGEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REGEX_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef REGEX_ADDRESS_SANITIZER
constexpr std::uint64_t kStackBudgetBytes = std::uint64_t{4} << 30;
#else
constexpr std::uint64_t kStackBudgetBytes = std::uint64_t{1} << 30;
#endif

// Most stack the matching code uses below a floor: the frame of the node
// entered just above it and the switch to a stack segment (NodeModel.h's
// enterOnFreshStack down to setcontext). The switch path keeps no large
// object in its frames and allocates nothing, and every function it calls
// has been bound before (Matcher.cpp), so no lazy symbol binding - whose
// frames save the CPU's vector state, some 3 KB with AVX-512 and more as
// that state grows - runs there. Measured below the floor (LimitsTest, threads of 16 and 20 KiB):
// at most 512 bytes, 3,240 with AddressSanitizer's unoptimised frames; this
// allows four and over twice that. A 16 KiB thread (PTHREAD_STACK_MIN)
// keeps 4 KiB below its floor, 8 KiB with AddressSanitizer.
#ifdef REGEX_ADDRESS_SANITIZER
constexpr std::uintptr_t kStackSwitchBytes = 8 * 1024;
#else
constexpr std::uintptr_t kStackSwitchBytes = 2 * 1024;
#endif

// The stack segments of one match operation: a chain of mapped segments,
// each with its switch record (contexts, entry, result) at its own top
// (Matcher.cpp), so that going on with a segment below a floor allocates
// nothing and keeps no context in the caller's frame. Lies in the matcher;
// every segment is unmapped when the operation ends.
struct SegmentRecord;
struct StackSegments {
  SegmentRecord* outermost = nullptr;  // the first segment mapped, the others chained from it
  SegmentRecord* current = nullptr;  // the innermost one holding frames, null on the thread's stack
  std::uint64_t inUse = 0;           // segments holding frames
  // What an entry on a segment threw: the operation unwinds as exhausted and
  // throws it again where it started, so that no exception is thrown or
  // caught below a floor (the unwinder's frames are large).
  std::exception_ptr failure;

  // The segment after current, mapped when it was not yet; null when none
  // can be.
  SegmentRecord* next();
  // Unmaps every segment.
  void release();
};

// Lowest stack address the recursion of the calling thread may reach,
// worked out from the thread's stack bounds.
std::uintptr_t computeStackFloor();

// The same, worked out once per thread (a floor of 0 is never kept, and is
// only worked out again).
inline std::uintptr_t stackFloor() {
  thread_local std::uintptr_t floor = 0;
  if (floor == 0) floor = computeStackFloor();
  return floor;
}

// True when the calling thread's stack position is below its floor. Used by
// the parser, whose recursion follows the nesting of the pattern text.
bool stackExhausted();

template <class Tr>
class PatternBase;
struct MatcherTestHooks;

template <class Tr>
class MatcherBase {
 public:
  using Char = typename Tr::Char;
  using String = typename Tr::String;
  using PatternT = typename Tr::Pattern;

  MatcherBase(PatternT* pattern, const String& text);
  MatcherBase(const MatcherBase&) = delete;
  MatcherBase& operator=(const MatcherBase&) = delete;
  ~MatcherBase();

  // Whole-text match.
  bool matches();
  // First match anywhere in the text.
  bool findFirst();
  // Next match after the previous one, or the first one when there was none.
  // After clearGroups it searches afresh from index 0. After it has returned
  // false it keeps returning false until findFirst, reset, setText,
  // clearGroups or matches starts a new sequence.
  bool findNext();
  // Forgets the previous match; the next findNext starts at index 0.
  void reset();
  // Replaces the text, then reset.
  void setText(const String& text);
  String text() const;

  // -1 for a number that names no capturing group.
  int groupStart(int groupIndex) const;
  int groupEnd(int groupIndex) const;
  // Empty for a number that names no capturing group or a group not set.
  String group(int groupIndex) const;
  std::vector<String> groups(bool includeGroupZero) const;
  std::vector<String> findAll();
  // Copies the replacement text with "\N" (N decimal digits) replaced by
  // group N and "\c" by the character c.
  String expandReplacement(const String& replacement) const;

  void clearGroups();
  bool isWholeMatchMode() const { return wholeMatch_ != 0; }

  // Search support for the start node. A failed try puts back every record
  // it wrote, except what a sub-graph that succeeded inside it left (a
  // look-ahead's or a repeated group's captures); such a sub-graph notes it.
  void noteRecordsLeft() { recordsLeft_ = true; }
  // What the records hold after a failed try at a position, as if they had
  // been cleared: clearing costs something only when the try left records.
  void clearAfterTry() {
    lastMatchEnd_ = 0;
    if (recordsLeft_) {
      recordsLeft_ = false;
      clearGroups();
    }
  }
  // The first index from `from` on where a match may start (the pattern's
  // literal prefix found there, its leading character test passed, or its
  // start filter passed, and the leading loop's run followed), or the text
  // length when there is none.
  int nextStart(int from);
  // Where the search goes on after a failed try at position: the next index,
  // or past the run of the leading repetition's character that the try
  // covered (LeadingChain::runSkip).
  int resumeAfter(int position) const;

  // Record access for the nodes; groupIndex lies between minus the
  // non-capturing count and the capturing count - 1.
  int& groupStartRecord(int groupIndex) { return starts_[groupIndex]; }
  int& groupEndRecord(int groupIndex) { return ends_[groupIndex]; }
  int& loopCountRecord(int groupIndex) { return loopCounts_[groupIndex]; }
  int& loopStartRecord(int groupIndex) { return loopStarts_[groupIndex]; }
  int& possessiveMarkRecord(int groupIndex) { return possessiveMarks_[groupIndex]; }
  int lastMatchEnd() const { return lastMatchEnd_; }
  int capturingCount() const { return capturingCount_; }

  // Admits one more node entry, or refuses it once the work bound or the
  // stack budget has been reached (the limits of this file's essay).
  bool admit() { return ++visits_ <= checkpoint_ || passCheckpoint(); }
  // True when the calling frame lies below the floor of the stack it runs
  // on: the node entry is to go on with a fresh segment (onFreshStack).
  bool belowStackFloor() const {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackFloor_;
  }
  // Runs entry() on the next stack segment of this operation and returns
  // what it returns; an exception it throws comes out here. Past the stack
  // budget, or when no segment can be mapped, it refuses instead: -1, and
  // the operation is exhausted.
  template <class Entry>
  int onFreshStack(Entry& entry) {
    return continueOnSegment([](void* e) { return (*static_cast<Entry*>(e))(); }, &entry);
  }
  // Charges work that a node does without entering further nodes.
  bool spend(std::uint64_t units) {
    visits_ += units;
    return visits_ <= checkpoint_ || passCheckpoint();
  }
  // True when the last match operation ended at the work bound or the stack
  // floor: its "no match" says nothing about the text.
  bool exhausted() const { return exhausted_; }

  // Memo access for the nodes (Memo.h). A key names the row of a memo point
  // in the current loop counts, or none (row -1) when memoization is off,
  // the node is no memo point, or the state cannot be remembered; it holds
  // for indexes above `after` (the latest start of an enclosing iteration).
  __attribute__((always_inline)) MemoKey memoKey(const void* node, int ownCount = 0) {
    MemoKey key;
    if (memoActive_) findMemoKey(node, ownCount, key);
    return key;
  }
  bool memoFailed(const MemoKey& key, int index) const {
    return key.row >= 0 && index > key.after && memo_->test(key, index);
  }
  void memoFail(const MemoKey& key, int index) {
    if (key.row >= 0 && index > key.after && !exhausted_ && !memo_->set(key, index)) memoFull();
  }
  MemoSpan& memoSpan(int row) { return memo_->spans[static_cast<std::size_t>(row)]; }

 private:
  friend class PatternBase<Tr>;
  friend struct MatcherTestHooks;  // MatcherTestHooks.h

  // One work bound for the finds of one call (findAll, and the pattern's
  // split, replace and find-nth), from its construction to its end: each
  // find may spend only what the finds before it left. Calls nest: only
  // the outermost one opens and closes the budget.
  class CallBudget {
   public:
    explicit CallBudget(MatcherBase& matcher) : matcher_(matcher), outermost_(!matcher.inCall_) {
      if (!outermost_) return;
      matcher_.inCall_ = true;
      matcher_.callWorkLeft_ = matcher_.workLimit_;
    }
    CallBudget(const CallBudget&) = delete;
    CallBudget& operator=(const CallBudget&) = delete;
    ~CallBudget() {
      if (outermost_) matcher_.inCall_ = false;
    }

   private:
    MatcherBase& matcher_;
    bool outermost_;
  };

  int continueOnSegment(int (*entry)(void*), void* argument);
  // Runs the graph from index with fresh limits, from its start node or from
  // the given node; -1 when nothing matched or a limit was reached.
  int runGraph(int index, const typename Tr::Node* from = nullptr);
  // True when the pattern has a required character (PatternBase::required_)
  // and the text holds none from index `from` on: no match can start there.
  bool requiredAbsent(int from);
  // nextStart without the leading loop's runs.
  int nextCandidate(int from);
  // nextStart for a pattern with a start filter.
  int filterPasses(int from) const;
  // The chain's tests after the first pass at position + 1, ...; the text
  // holds all of those positions.
  bool chainPasses(const LeadingChain<Tr>& chain, int position) const;
  // Called when the visits pass checkpoint_: starts memoizing, or moves the
  // checkpoint on, or reaches the work bound (false).
  bool passCheckpoint();
  // The memo set is full: the operation goes on, from here under the work
  // bound.
  void memoFull() {
    if (!boundless_) return;
    boundless_ = false;
    limitAt_ = visits_ + allowance_;
    checkpoint_ = std::min(checkpoint_, limitAt_);
  }
  void exhaust() {
    exhausted_ = true;
    checkpoint_ = 0;
  }
  // A loop node's own count in its bit rows.
  static int ownRow(const MemoPoint& point, int count) {
    return count < point.ownMin ? count : point.ownMin + std::min(count - point.ownMin, point.ownRows - point.ownMin - 1);
  }
  // Fills in the key of a memo point's state (a key left as it is: none).
  // It writes the key's fields one by one: a key returned whole would be
  // put together in memory and read back at once, which stalls.
  void findMemoKey(const void* node, int ownCount, MemoKey& key) {
    const MemoPoint* point = memo_->plan->find(node);
    if (point == nullptr) return;
    int after = -1;
    int exact = 0;
    const MemoLoop* loop = memo_->plan->loops.data() + point->loopsBegin;
    for (int l = 0; l < point->loopsCount; ++l, ++loop) {
      const int count = loopCounts_[loop->gi];
      if (count < 1) return;
      after = std::max(after, loopStarts_[loop->gi]);
      exact += (std::min(count, loop->values) - 1) * loop->stride;
    }
    // The loop whose count picks a bit row below its minimum and is the
    // level of a count cell from it on.
    int count = ownCount;
    int countMin = point->ownMin;
    int own = 0;
    switch (point->countKind) {
      case MemoCountKind::kNone:
        key.row = point->base + ownRow(*point, ownCount) + exact;
        key.after = after;
        return;
      case MemoCountKind::kOwn:
        ++count;  // the own count starts at 0, an enclosing loop's at 1
        ++countMin;
        break;
      case MemoCountKind::kEnclosing:
        count = loopCounts_[point->countGi];
        if (count < 1) return;
        after = std::max(after, loopStarts_[point->countGi]);
        countMin = point->countMin;
        own = ownRow(*point, ownCount);
        break;
    }
    key.after = after;
    if (count < countMin) {
      key.row = point->base + own + exact + point->exactRows * (count - 1);
    } else {
      key.row = point->countRow + own + exact;
      key.level = count - countMin + 1;
    }
  }

  PatternT* pattern_;
  String text_;
  int* starts_;
  int* ends_;
  int* loopCounts_;
  int* loopStarts_;
  int* possessiveMarks_;
  int lastMatchEnd_;
  int capturingCount_;
  int nonCapturingCount_;
  int matchedOnce_;
  std::int64_t wholeMatch_;
  bool sequenceEnded_ = false;  // the last findNext returned false

  // Record slots kept inside the matcher: five kinds for up to eight groups,
  // as many as the largest tool line pattern (the Emulex inventory line) has.
  static constexpr std::size_t kInlineRecords = 40;
  int inlineRecords_[kInlineRecords];
  std::unique_ptr<int[]> heapRecords_;  // the block behind the five arrays when they do not fit
  // How far the records differ from what clearGroups leaves, so that
  // clearing costs only what is needed: nothing right after a clear (a
  // whole-text match after setText or reset), one record after a text that
  // a whole-text match refused before running the graph. Records change
  // only inside runGraph (through the nodes) and in the operations of
  // Matcher.cpp that write them directly; each of them updates it.
  enum class RecordState {
    kCleared,        // as clearGroups leaves them
    kStartZeroOnly,  // the same, but group 0 starts at 0
    kWritten,        // anything may have been written
  };
  RecordState recordState_ = RecordState::kWritten;
  bool recordsLeft_ = false;
  bool requiredFilter_ = true;
  // Index of the last occurrence of the required character found in the
  // text, or -1: a search from an index up to it needs no new scan.
  int requiredAt_ = -1;
  // The pattern's search plan (SearchPlan.h), taken on the first find; null
  // until then, and the search then tries every position.
  const SearchPlan<Tr>* search_ = nullptr;
  // Positions of the text whose leading-loop run is known to be followed:
  // from loopPassFrom_ to loopPassTo_ (its end), so that tries inside one
  // long run do not scan it again each. A pattern that opens with a
  // repetition instead (LeadingChain::runFollowed) keeps here the starts
  // whose run is long enough and followed.
  int loopPassFrom_ = 0;
  int loopPassTo_ = -1;
  bool startSkip_ = true;
  std::uint64_t visits_;
  std::uint64_t checkpoint_ = 0;  // visits at which passCheckpoint runs
  std::uintptr_t stackFloor_;
  bool exhausted_ = false;
  bool memoAllowed_ = true;
  std::uint64_t memoStart_ = kMemoStartVisits;  // visits at which an operation may start memoizing
  bool memoInSet_ = false;                       // the memo keeps its states in the set, whatever the text
  std::uint64_t workLimit_ = kMatchVisitLimit;
  std::uint64_t limitAt_ = kMatchVisitLimit;  // visits at which this operation reaches the work bound
  // Visits under the bound this operation may make: the work bound, or what
  // the open call's finds have left of it.
  std::uint64_t allowance_ = kMatchVisitLimit;
  bool inCall_ = false;  // a CallBudget is open
  std::uint64_t callWorkLeft_ = 0;
  std::uint64_t stackSegmentsAllowed_ = kStackBudgetBytes / kStackSegmentBytes;
  StackSegments segments_;   // this operation's stack segments
  bool memoActive_ = false;  // this operation memoizes
  bool boundless_ = false;   // this operation runs without the work bound
  std::unique_ptr<MemoState> memo_;  // made on the first operation that memoizes
};

}  // namespace regex_internal
