// Matcher: runs a pattern's graph over a text, whole-text or as a sequence
// of finds, and hands out the groups of the last match.
//
// A whole-text match runs the graph once from index 0; the start node fails
// away from 0 and the end node away from the text end. A find runs it once
// from the search index and the start node moves the start along the text
// until a try succeeds. A find that follows an empty match starts one
// character further, so the same empty match is never found twice. Each run
// arms the work bound and the stack floor afresh (MatcherBase.h), except
// that the finds of one call (findAll, and the pattern's split, replace and
// find-nth) share one work bound; the stack segments a run maps are unmapped
// when it ends.
//
// A stack segment is entered with the C library's context switch
// (getcontext, makecontext, setcontext): the entry runs on the segment,
// switches back to the caller's context when it returns and is never
// resumed. AddressSanitizer is told of every switch, so that it checks and
// reports against the stack actually in use.
//
// The switch runs below a floor, in the reserve that the floor leaves at the
// end of the stack - 4 KiB on a thread of PTHREAD_STACK_MIN - so what it
// does there is bounded by construction (kStackSwitchBytes):
//   - nothing large in its frames: the two contexts (about 1 KB each), the
//     entry and its result lie in the segment's record, at the top of the
//     segment itself; the segments are chained through their records, and
//     the chain lies in the matcher, so the switch allocates nothing;
//   - no lazy symbol binding: the dynamic linker binds a C library function
//     on its first call, in frames that save the CPU's vector state (some
//     3 KB with AVX-512, more as that state grows), which the reserve of a
//     small thread does not hold beside the switch. The switch path calls
//     only mmap, mprotect, munmap, getcontext, makecontext, setcontext and
//     AddressSanitizer's hooks, and a switch made once per process through
//     the very same functions binds every one of them before a floor can be
//     reached: from a static initializer, before main on the main thread's
//     stack, and - should a match run before that initializer - at the start
//     of the operation, before its recursion;
//   - no exception: one thrown on a segment is kept, the operation unwinds as
//     exhausted, and it is thrown again where the operation started.
// A caller whose own frame already lies below the floor only makes the
// first node entry switch at once: the operation then uses the bounded
// switch path below the caller's frame, and runs on the segment.
//
// What the graph would fail at once is refused before it runs: a text
// without the pattern's literal prefix or leading character (whole-text
// match), or without the character every match needs (PatternBase's
// required_; both operations). The records are then set to exactly what the
// failed run leaves, so a caller cannot tell a refusal from a run. A find
// passes over the positions where the leading chain (SearchPlan.h), or for
// a pattern without a leading character the start filter (StartFilter.h),
// shows that no try can succeed, and, for a pattern that opens with a loop
// on a group (perhaps followed by more loops and single characters, with
// the same characters), over every run of those characters that the text's
// end, or a character that cannot begin what follows them, ends
// (SearchPlan.h, LeadingLoop): "(a|aa)*b" tries no "a" of a run that "!"
// ends. Each of these is a proof that no match starts at the positions
// passed over, so the records after a find are those of a search that
// tried them all.
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "regex/Memo.h"
#include "regex/NFANode.h"
#include "regex/Pattern.h"
#include "regex/UPattern.h"

#ifdef REGEX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace regex_internal {

namespace {

// Stack assumed to be left below the current position when the thread's
// stack bounds cannot be read: the smallest default thread stack of the
// C library is several times larger.
constexpr std::uintptr_t kFallbackStackBytes = 1024 * 1024;

// Number of record arrays a matcher keeps per group.
constexpr std::size_t kRecordKinds = 5;

// A single-character test: the byte bitmap worked out from the node for a
// code below kByteRange, the node itself above it.
template <class Tr>
bool passesTest(const std::uint64_t bytes[], const typename Tr::Node* test, typename Tr::Char c) {
  const std::uint32_t code = Tr::code(c);
  return code < kByteRange ? testBit(bytes, code) : test->acceptsChar(c);
}

std::uintptr_t pageBytes() {
  static const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::uintptr_t>(page) : 4096;
}

// A segment's switch record, at the top of the segment, above the stack
// that makecontext gives the entry.
constexpr std::size_t kRecordAlignment = 64;

}  // namespace

struct SegmentRecord {
  SegmentRecord* next;          // the next segment of the chain, or null
  std::exception_ptr* failure;  // where an exception the entry throws is kept
  int (*entry)(void*);
  void* argument;
  int result;
  ucontext_t caller;
  ucontext_t callee;
  bool entered;  // the caller's context has been left for the entry's
  // For AddressSanitizer: the caller's stack, and its fake stack.
  const void* callerStackBottom;
  std::size_t callerStackSize;
  void* fakeStack;
};

namespace {

constexpr std::size_t kRecordBytes =
    (sizeof(SegmentRecord) + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;

char* segmentBase(SegmentRecord* record) {
  return reinterpret_cast<char*>(record) + kRecordBytes - kStackSegmentBytes;
}
// The segment's stack: above the guard page, below the record.
char* stackBottom(SegmentRecord* record) { return segmentBase(record) + pageBytes(); }
std::size_t stackSize() { return kStackSegmentBytes - pageBytes() - kRecordBytes; }

// A segment's frames are abandoned, never returned from, so
// AddressSanitizer's marks of their red zones stay behind: on the segment
// when it is used again, and on whatever is mapped at its place after it is
// unmapped (another thread's stack, say). They are cleared before both.
void forgetFrames([[maybe_unused]] SegmentRecord* record) {
#ifdef REGEX_ADDRESS_SANITIZER
  __asan_unpoison_memory_region(stackBottom(record), stackSize());
#endif
}

// A segment of kStackSegmentBytes whose lowest page is a guard page, with
// its record (zeroed: no next segment) at its top; null when none can be
// mapped.
SegmentRecord* mapSegment(std::exception_ptr* failure) {
  void* segment = mmap(nullptr, kStackSegmentBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (segment == MAP_FAILED) return nullptr;
  if (mprotect(segment, pageBytes(), PROT_NONE) != 0) {
    munmap(segment, kStackSegmentBytes);
    return nullptr;
  }
  auto* record = reinterpret_cast<SegmentRecord*>(static_cast<char*>(segment) + kStackSegmentBytes -
                                                  kRecordBytes);
  record->failure = failure;
  return record;
}

void startSwitch([[maybe_unused]] void** fakeStack, [[maybe_unused]] const void* bottom,
                 [[maybe_unused]] std::size_t size) {
#ifdef REGEX_ADDRESS_SANITIZER
  __sanitizer_start_switch_fiber(fakeStack, bottom, size);
#endif
}

void finishSwitch([[maybe_unused]] void* fakeStack, [[maybe_unused]] const void** bottom,
                  [[maybe_unused]] std::size_t* size) {
#ifdef REGEX_ADDRESS_SANITIZER
  __sanitizer_finish_switch_fiber(fakeStack, bottom, size);
#endif
}

// First function of a segment's context; makecontext passes only ints, so
// the record's address comes in two halves. It never returns: its frame is
// abandoned, and the context is made afresh for the next call.
void segmentEntry(unsigned high, unsigned low) {
  const std::uint64_t address = (std::uint64_t{high} << 32) | low;
  auto* record = reinterpret_cast<SegmentRecord*>(static_cast<std::uintptr_t>(address));
  finishSwitch(nullptr, &record->callerStackBottom, &record->callerStackSize);
  try {
    record->result = record->entry(record->argument);
  } catch (...) {
    *record->failure = std::current_exception();
    record->result = -1;
  }
  // The segment's context ends here (no fake stack to keep).
  startSwitch(nullptr, record->callerStackBottom, record->callerStackSize);
  setcontext(&record->caller);
  std::abort();  // setcontext returned: the caller's context is gone
}

// Runs entry(argument) on the segment of record; its result is left in the
// record. False when the switch could not be made. Below a floor: see the
// essay for what it may call. The caller's context is saved with
// getcontext, which returns a second time when the entry's context comes
// back to it with setcontext: a switch in both directions without
// swapcontext, whose AddressSanitizer interceptor writes a warning on
// standard error in every process that calls it.
bool runOnSegment(SegmentRecord* record, int (*entry)(void*), void* argument) {
  record->entry = entry;
  record->argument = argument;
  record->result = -1;
  if (getcontext(&record->callee) != 0) return false;
  record->callee.uc_stack.ss_sp = stackBottom(record);
  record->callee.uc_stack.ss_size = stackSize();
  record->callee.uc_link = nullptr;
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record));
  makecontext(&record->callee, reinterpret_cast<void (*)()>(segmentEntry), 2,
              static_cast<unsigned>(address >> 32), static_cast<unsigned>(address));
  record->entered = false;
  if (getcontext(&record->caller) != 0) return false;
  if (!record->entered) {
    record->entered = true;
    startSwitch(&record->fakeStack, stackBottom(record), stackSize());
    setcontext(&record->callee);
    finishSwitch(record->fakeStack, nullptr, nullptr);  // setcontext failed
    return false;
  }
  finishSwitch(record->fakeStack, nullptr, nullptr);
  return true;
}

// Set once a switch has run in this process: every function of the switch
// path is bound from then on.
std::atomic<bool> switchBound{false};

// Maps a segment, runs an empty entry on it and unmaps it: the switch path
// of continueOnSegment, through the same functions, on a stack where the
// binding of each of them fits. It also works out this thread's floor (kept
// for its operations), as a thread's first operation does, so that a small
// thread binds none of the functions that read the stack bounds either.
void bindSwitchPath() {
  stackFloor();
  StackSegments segments;
  SegmentRecord* segment = segments.next();
  const bool ran = segment != nullptr && runOnSegment(
                                             segment, [](void*) { return 0; }, nullptr);
  segments.release();
  if (ran) switchBound.store(true, std::memory_order_release);
}

// Before main, on the main thread's stack, in every program that can match.
[[maybe_unused]] const bool switchBoundAtStart = (bindSwitchPath(), true);

// The first index from `from` below `last` that holds one of the `count`
// bytes of `set`, or `last`: memchr for a few bytes at once, sixteen bytes a
// step where SSE2 is there.
int findAnyOf(const char* data, int from, int last, const std::uint8_t set[], int count) {
  int position = from;
#if defined(__SSE2__)
  __m128i wanted[StartFilter::kStartFilterFew];
  for (int i = 0; i < count; ++i) wanted[i] = _mm_set1_epi8(static_cast<char>(set[i]));
  for (; position + 16 <= last; position += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + position));
    __m128i hits = _mm_cmpeq_epi8(block, wanted[0]);
    for (int i = 1; i < count; ++i) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, wanted[i]));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return position + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; position < last; ++position) {
    for (int i = 0; i < count; ++i) {
      if (static_cast<std::uint8_t>(data[position]) == set[i]) return position;
    }
  }
  return last;
}

}  // namespace

SegmentRecord* StackSegments::next() {
  SegmentRecord*& link = current == nullptr ? outermost : current->next;
  if (link == nullptr) link = mapSegment(&failure);
  if (link != nullptr) forgetFrames(link);
  return link;
}

void StackSegments::release() {
  while (outermost != nullptr) {
    SegmentRecord* record = outermost;
    outermost = record->next;
    forgetFrames(record);
    munmap(segmentBase(record), kStackSegmentBytes);
  }
  current = nullptr;
  inUse = 0;
}

std::uintptr_t computeStackFloor() {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  std::uintptr_t floor = here > kFallbackStackBytes ? here - kFallbackStackBytes : 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low != nullptr) {
      const std::uintptr_t reserve =
          std::max(kStackSwitchBytes, std::min<std::uintptr_t>(kStackReserveBytes, size / 4));
      floor = reinterpret_cast<std::uintptr_t>(low) + reserve;
    }
    pthread_attr_destroy(&attributes);
  }
  return floor;
}

bool stackExhausted() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackFloor();
}

template <class Tr>
MatcherBase<Tr>::MatcherBase(PatternT* pattern, const String& text)
    : pattern_(pattern),
      text_(text),
      starts_(nullptr),
      ends_(nullptr),
      loopCounts_(nullptr),
      loopStarts_(nullptr),
      possessiveMarks_(nullptr),
      lastMatchEnd_(0),
      capturingCount_(static_cast<PatternBase<Tr>*>(pattern)->groupCount_),
      nonCapturingCount_(-static_cast<PatternBase<Tr>*>(pattern)->nonGroupCount_),
      matchedOnce_(0),
      wholeMatch_(0),
      visits_(0),
      stackFloor_(0) {
  const std::size_t perKind = static_cast<std::size_t>(capturingCount_ + nonCapturingCount_);
  const std::size_t slots = perKind * kRecordKinds;
  int* block = inlineRecords_;
  if (slots > kInlineRecords) {
    heapRecords_.reset(new int[slots]);
    block = heapRecords_.get();
  }
  std::fill(block, block + slots, -1);
  starts_ = block + nonCapturingCount_;
  ends_ = starts_ + perKind;
  loopCounts_ = ends_ + perKind;
  loopStarts_ = loopCounts_ + perKind;
  possessiveMarks_ = loopStarts_ + perKind;
  for (int g = 0; g < capturingCount_; ++g) {
    starts_[g] = 0;
    ends_[g] = 0;
  }
}

template <class Tr>
MatcherBase<Tr>::~MatcherBase() = default;

template <class Tr>
int MatcherBase<Tr>::runGraph(int index, const typename Tr::Node* from) {
  if (text_.size() > static_cast<std::size_t>(INT_MAX)) return -1;
  visits_ = 0;
  exhausted_ = false;
  memoActive_ = false;
  boundless_ = false;
  allowance_ = inCall_ ? callWorkLeft_ : workLimit_;
  limitAt_ = allowance_;
  const std::uint64_t memoStart = memoStart_ == 0 ? 0 : memoStartFor(text_.size());
  checkpoint_ = memoAllowed_ ? std::min(memoStart, limitAt_) : limitAt_;
  // Here, before the recursion, where the stack is what the caller had.
  if (!switchBound.load(std::memory_order_acquire)) bindSwitchPath();
  stackFloor_ = stackFloor();
  auto* self = static_cast<typename Tr::Matcher*>(this);
  if (from == nullptr) from = static_cast<PatternBase<Tr>*>(pattern_)->head_;
  // The segments go when the run ends, also by an exception.
  struct UnmapSegments {
    StackSegments& segments;
    ~UnmapSegments() { segments.release(); }
  } unmap{segments_};
  const int result = visit<Tr>(const_cast<typename Tr::Node*>(from), text_, self, index, 0);
  recordState_ = RecordState::kWritten;
  if (segments_.failure) {
    // Thrown on a segment: thrown again here, on the caller's stack.
    exhausted_ = false;
    std::exception_ptr failure;
    failure.swap(segments_.failure);
    std::rethrow_exception(failure);
  }
  if (inCall_ && !boundless_) {
    // What this run spent under the bound: every visit, or those since the
    // memo set filled up (memoFull moved limitAt_ on by that many).
    const std::uint64_t spent = visits_ - (limitAt_ - allowance_);
    callWorkLeft_ -= std::min(callWorkLeft_, spent);
  }
  return exhausted_ ? -1 : result;
}

template <class Tr>
int MatcherBase<Tr>::continueOnSegment(int (*entry)(void*), void* argument) {
  if (exhausted_) return -1;
  SegmentRecord* const outer = segments_.current;
  SegmentRecord* segment = segments_.inUse < stackSegmentsAllowed_ ? segments_.next() : nullptr;
  if (segment == nullptr) {
    exhaust();
    return -1;
  }
  const std::uintptr_t callerFloor = stackFloor_;
  stackFloor_ = reinterpret_cast<std::uintptr_t>(stackBottom(segment)) + kStackReserveBytes;
  segments_.current = segment;
  ++segments_.inUse;
  const bool ran = runOnSegment(segment, entry, argument);
  --segments_.inUse;
  segments_.current = outer;
  stackFloor_ = callerFloor;
  // An exception on the segment (kept in segments_.failure) ends the
  // operation as exhaustion does, until runGraph throws it again.
  if (!ran || segments_.failure) {
    exhaust();
    return -1;
  }
  return segment->result;
}

template <class Tr>
bool MatcherBase<Tr>::requiredAbsent(int from) {
  const auto& pattern = *static_cast<PatternBase<Tr>*>(pattern_);
  if (!pattern.hasRequired_ || !requiredFilter_ || requiredAt_ >= from) return false;
  // memchr/wmemchr through the string view's character traits.
  const std::size_t found = std::basic_string_view<Char>(text_).find(pattern.required_, static_cast<std::size_t>(from));
  if (found == std::basic_string_view<Char>::npos || found > static_cast<std::size_t>(INT_MAX)) return true;
  requiredAt_ = static_cast<int>(found);
  return false;
}

template <class Tr>
int MatcherBase<Tr>::nextStart(int from) {
  int position = nextCandidate(from);
  if (search_ == nullptr || !search_->loop || !startSkip_) return position;
  const LeadingLoop& loop = *search_->loop;
  const int length = static_cast<int>(text_.size());
  const Char* data = text_.data();
  while (position < length) {
    if (position >= loopPassFrom_ && position <= loopPassTo_) return position;
    // The run of body characters from here (perhaps none) and what ends it.
    int end = position;
    std::uint32_t code = 0;
    for (; end < length; ++end) {
      code = Tr::code(data[end]);
      if (code >= kByteRange || !testBit(loop.bodyBytes, code)) break;
    }
    if (end == length) return length;
    if (code >= kByteRange || testBit(loop.followBytes, code)) {
      loopPassFrom_ = position;
      loopPassTo_ = end;
      return position;
    }
    // No start in the run, nor at its end: the loop would end there too.
    position = nextCandidate(end + 1);
  }
  return position;
}

template <class Tr>
int MatcherBase<Tr>::nextCandidate(int from) {
  const auto& pattern = *static_cast<PatternBase<Tr>*>(pattern_);
  const int length = static_cast<int>(text_.size());
  if (from >= length || !startSkip_) return from;
  const std::basic_string_view<Char> text(text_);
  if (!pattern.prefix_.empty()) {
    // One character through memchr/wmemchr, more through the library's
    // substring search.
    const std::size_t found = pattern.prefix_.size() == 1
                                  ? text.find(pattern.prefix_[0], static_cast<std::size_t>(from))
                                  : text.find(pattern.prefix_, static_cast<std::size_t>(from));
    return found == std::basic_string_view<Char>::npos ? length : static_cast<int>(found);
  }
  const typename Tr::Node* test = pattern.leadingTest_;
  if (search_ == nullptr) return from;
  if (test == nullptr) return search_->filter ? filterPasses(from) : from;
  const LeadingChain<Tr>* chain = search_->chain ? &*search_->chain : nullptr;
  const Char* data = text_.data();
  std::uint64_t bytes[kBitmapWords];
  // A copy of fixed size, which the compiler makes in registers (std::copy
  // here became a library call per find).
  std::memcpy(bytes, pattern.leadingBytes_, sizeof bytes);
  const auto leads = [&](Char c) { return passesTest<Tr>(bytes, test, c); };
  if (chain == nullptr) {
    int position = from;
    while (position < length && !leads(data[position])) ++position;
    return position;
  }
  if (chain->runFollowed && from >= loopPassFrom_ && from <= loopPassTo_) return from;
  // No match starts where the characters the chain needs run past the end.
  const int last = length - chain->length + 1;
  for (int position = from; position < last; ++position) {
    if (!leads(data[position])) continue;
    if (!chainPasses(*chain, position)) continue;
    if (!chain->runFollowed) return position;
    // The run from here and the character after it: every start inside
    // the same run ends at the same place, so the whole run is passed over
    // when it is too short or the character after it cannot continue.
    int end = position;
    bool wide = false;
    for (; end < length && leads(data[end]); ++end) wide = wide || Tr::code(data[end]) >= kByteRange;
    if (wide || end == length) {
      if (wide) return position;
      return length;
    }
    const std::uint32_t after = Tr::code(data[end]);
    if (after >= kByteRange) return position;
    if (end - position >= chain->runMinimum && testBit(chain->followBytes, after)) {
      loopPassFrom_ = position;
      loopPassTo_ = end - chain->runMinimum;
      return position;
    }
    position = end;  // data[end] fails the leading test
  }
  return length;
}

template <class Tr>
int MatcherBase<Tr>::filterPasses(int from) const {
  const StartFilter& filter = *search_->filter;
  const int length = static_cast<int>(text_.size());
  // Every match holds the filter's offsets: none starts past `last`.
  const int last = length - filter.offsets + 1;
  const Char* data = text_.data();
  const auto passes = [&](Char c, int offset) {
    const std::uint32_t code = Tr::code(c);
    return ((code < kByteRange ? filter.byte[code] : filter.above) >> offset & 1U) != 0;
  };
  for (int position = from; position < last; ++position) {
    if (filter.few == 1) {
      // memchr/wmemchr through the string view's character traits.
      const std::size_t found = std::basic_string_view<Char>(text_).find(static_cast<Char>(filter.firsts[0]),
                                                                         static_cast<std::size_t>(position));
      if (found >= static_cast<std::size_t>(last)) return length;
      position = static_cast<int>(found);
    } else {
      if constexpr (!Tr::kWide) {
        if (filter.few > 1) position = findAnyOf(data, position, last, filter.firsts, filter.few);
      }
      while (position < last && !passes(data[position], 0)) ++position;
      if (position == last) return length;
    }
    int offset = 1;
    while (offset < filter.offsets && passes(data[position + offset], offset)) ++offset;
    if (offset == filter.offsets) return position;
  }
  return length;
}

template <class Tr>
bool MatcherBase<Tr>::chainPasses(const LeadingChain<Tr>& chain, int position) const {
  for (int i = 1; i < chain.length; ++i) {
    if (!passesTest<Tr>(chain.bytes[i], chain.nodes[i], text_[static_cast<std::size_t>(position + i)])) return false;
  }
  return true;
}

template <class Tr>
int MatcherBase<Tr>::resumeAfter(int position) const {
  const auto& pattern = *static_cast<PatternBase<Tr>*>(pattern_);
  if (search_ == nullptr || !search_->chain || !search_->chain->runSkip || !startSkip_)
    return position + 1;
  const int length = static_cast<int>(text_.size());
  const typename Tr::Node* test = pattern.leadingTest_;
  int end = position;
  while (end < length && passesTest<Tr>(pattern.leadingBytes_, test, text_[static_cast<std::size_t>(end)])) ++end;
  return std::max(end, position + 1);
}

template <class Tr>
bool MatcherBase<Tr>::passCheckpoint() {
  if (exhausted_) return false;
  std::uint64_t activateAt = UINT64_MAX;  // visits at which memoization is to start
  if (memoAllowed_ && !memoActive_) {
    if (!memo_) memo_ = std::make_unique<MemoState>();
    MemoState& memo = *memo_;
    if (memo.plan == nullptr) memo.plan = &static_cast<PatternBase<Tr>*>(pattern_)->memoPlan();
    boundless_ = memo.plan->covered;
    const auto rows = static_cast<std::uint64_t>(memo.plan->rows);
    const auto bitRows = static_cast<std::uint64_t>(memo.plan->bitRows);
    const std::uint64_t width = static_cast<std::uint64_t>(text_.size()) + 1;
    const std::uint64_t bitWords = bitRows * width / 64 + 1;
    const std::uint64_t cells = (rows - bitRows) * width;
    const std::uint64_t tableBytes = bitWords * 8 + cells * sizeof(MemoCount);
    const bool useSet = memoInSet_ || tableBytes > kMemoTableBytesCap;
    const std::uint64_t clearCost = useSet ? rows : tableBytes / 8;
    if (rows > 0 && (memoStart_ == 0 || visits_ >= clearCost * kMemoClearRatio)) {
      memo.useSet = useSet;
      memo.width = width;
      memo.bitRows = bitRows;
      if (useSet) {
        memo.failedSet.clear();
        memo.bits = std::vector<std::uint64_t>();
        memo.counts = std::vector<MemoCount>();
      } else {
        memo.failedSet = std::unordered_map<std::uint64_t, MemoCount>();
        memo.bits.assign(static_cast<std::size_t>(bitWords), 0);
        memo.counts.assign(static_cast<std::size_t>(cells), 0);
      }
      memo.spans.assign(static_cast<std::size_t>(rows), MemoSpan{});
      memoActive_ = true;
    } else if (rows > 0) {
      activateAt = clearCost * kMemoClearRatio;
    }
  }
  if (boundless_) {
    checkpoint_ = activateAt;
    return true;
  }
  if (visits_ > limitAt_) {
    exhaust();
    return false;
  }
  checkpoint_ = std::min(limitAt_, activateAt);
  return true;
}

template <class Tr>
bool MatcherBase<Tr>::matches() {
  wholeMatch_ = 1;
  matchedOnce_ = 0;
  sequenceEnded_ = false;
  if (recordState_ != RecordState::kCleared) clearGroups();
  lastMatchEnd_ = 0;
  // A text that does not begin with the pattern's literal prefix, or whose
  // first character the pattern's leading character rejects, cannot match;
  // the records are left as the start node leaves them.
  const auto& pattern = *static_cast<PatternBase<Tr>*>(pattern_);
  const auto prefix = pattern.prefix_;
  bool mayMatch = true;
  if (prefix.empty()) {
    const typename Tr::Node* test = pattern.leadingTest_;
    if (test != nullptr) {
      if (text_.empty()) {
        mayMatch = false;
      } else {
        mayMatch = passesTest<Tr>(pattern.leadingBytes_, test, text_[0]);
      }
    }
  } else if (text_.size() < prefix.size()) {
    mayMatch = false;
  } else {
    // A plain loop: a prefix is a few characters, and most texts that fail
    // it fail at the first one, where a library compare would only start.
    for (std::size_t i = 0; mayMatch && i < prefix.size(); ++i) mayMatch = text_[i] == prefix[i];
  }
  // Nor can a text without the pattern's required character after the
  // prefix; the graph would fail at every path and put every record back.
  if (mayMatch) mayMatch = !requiredAbsent(static_cast<int>(prefix.size()));
  if (!mayMatch) {
    exhausted_ = false;
    starts_[0] = 0;
    recordState_ = RecordState::kStartZeroOnly;
    return false;
  }
  if (pattern.afterPrefix_ != nullptr) {
    // The prefix's char nodes would only compare what was compared above;
    // the start node's one record is written here.
    starts_[0] = 0;
    return runGraph(static_cast<int>(prefix.size()), pattern.afterPrefix_) == static_cast<int>(text_.size());
  }
  return runGraph(0) == static_cast<int>(text_.size());
}

template <class Tr>
bool MatcherBase<Tr>::findFirst() {
  wholeMatch_ = 0;
  clearGroups();
  lastMatchEnd_ = 0;
  if (search_ == nullptr) search_ = &static_cast<PatternBase<Tr>*>(pattern_)->searchPlan();
  // A text without the required character: the search would fail at every
  // position and leave the records as clearGroups left them.
  if (requiredAbsent(0)) {
    exhausted_ = false;
    return false;
  }
  const int result = runGraph(0);
  ends_[0] = result;
  if (result < 0) return false;
  matchedOnce_ = 1;
  return true;
}

template <class Tr>
bool MatcherBase<Tr>::findNext() {
  if (matchedOnce_ == 0) return findFirst();
  // The previous findNext failed: there is no match to go on from.
  if (sequenceEnded_) return false;
  // After clearGroups both records are -1, an "empty match" before index 0,
  // so the search starts afresh at 0.
  const int previousStart = starts_[0];
  const int previousEnd = ends_[0];
  const int search = previousStart == previousEnd ? previousEnd + 1 : previousEnd;
  wholeMatch_ = 0;
  clearGroups();
  starts_[0] = search;
  recordState_ = RecordState::kWritten;
  if (search >= static_cast<int>(text_.size())) {
    sequenceEnded_ = true;
    return false;
  }
  if (search_ == nullptr) search_ = &static_cast<PatternBase<Tr>*>(pattern_)->searchPlan();
  if (requiredAbsent(search)) {
    // As a search that failed at every position leaves them: group 0's
    // start put back to -1, the previous match end forgotten.
    exhausted_ = false;
    starts_[0] = -1;
    recordState_ = RecordState::kCleared;
    sequenceEnded_ = true;
    return false;
  }
  lastMatchEnd_ = search;
  const int result = runGraph(search);
  ends_[0] = result;
  sequenceEnded_ = result < 0;
  return result >= 0;
}

template <class Tr>
void MatcherBase<Tr>::reset() {
  lastMatchEnd_ = 0;
  clearGroups();
  matchedOnce_ = 0;
}

template <class Tr>
void MatcherBase<Tr>::setText(const String& text) {
  text_ = text;
  requiredAt_ = -1;
  loopPassTo_ = -1;
  reset();
}

template <class Tr>
typename MatcherBase<Tr>::String MatcherBase<Tr>::text() const {
  return text_;
}

template <class Tr>
int MatcherBase<Tr>::groupStart(int groupIndex) const {
  if (groupIndex < 0 || groupIndex >= capturingCount_) return -1;
  return starts_[groupIndex];
}

template <class Tr>
int MatcherBase<Tr>::groupEnd(int groupIndex) const {
  if (groupIndex < 0 || groupIndex >= capturingCount_) return -1;
  return ends_[groupIndex];
}

template <class Tr>
typename MatcherBase<Tr>::String MatcherBase<Tr>::group(int groupIndex) const {
  if (groupIndex < 0 || groupIndex >= capturingCount_) return String();
  const int start = starts_[groupIndex];
  const int end = ends_[groupIndex];
  if (start < 0 || end < start || static_cast<std::size_t>(end) > text_.size()) return String();
  return text_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

template <class Tr>
std::vector<typename MatcherBase<Tr>::String> MatcherBase<Tr>::groups(bool includeGroupZero) const {
  std::vector<String> result;
  const int first = includeGroupZero ? 0 : 1;
  if (capturingCount_ > first) result.reserve(static_cast<std::size_t>(capturingCount_ - first));
  for (int g = first; g < capturingCount_; ++g) result.push_back(group(g));
  return result;
}

template <class Tr>
std::vector<typename MatcherBase<Tr>::String> MatcherBase<Tr>::findAll() {
  std::vector<String> result;
  const CallBudget budget(*this);
  reset();
  while (findNext()) result.push_back(group(0));
  return result;
}

template <class Tr>
typename MatcherBase<Tr>::String MatcherBase<Tr>::expandReplacement(const String& replacement) const {
  String result;
  const std::size_t length = replacement.size();
  std::size_t i = 0;
  while (i < length) {
    const Char c = replacement[i];
    if (c != '\\' || i + 1 == length) {
      result.push_back(c);
      ++i;
      continue;
    }
    const Char after = replacement[i + 1];
    if (after < '0' || after > '9') {
      result.push_back(after);
      i += 2;
      continue;
    }
    // A group number of any length; one too large for an int names no group.
    int number = 0;
    i += 1;
    while (i < length && replacement[i] >= '0' && replacement[i] <= '9') {
      const int digit = static_cast<int>(replacement[i] - '0');
      number = number > (INT_MAX - digit) / 10 ? INT_MAX : number * 10 + digit;
      ++i;
    }
    result += group(number == INT_MAX ? -1 : number);
  }
  return result;
}

template <class Tr>
void MatcherBase<Tr>::clearGroups() {
  lastMatchEnd_ = 0;
  recordsLeft_ = false;
  sequenceEnded_ = false;
  if (recordState_ == RecordState::kStartZeroOnly) {
    starts_[0] = -1;
    recordState_ = RecordState::kCleared;
    return;
  }
  for (int g = 0; g < capturingCount_; ++g) {
    starts_[g] = -1;
    ends_[g] = -1;
    loopCounts_[g] = -1;
  }
  for (int g = 1; g <= nonCapturingCount_; ++g) loopCounts_[-g] = -1;
  recordState_ = RecordState::kCleared;
}

template class MatcherBase<NarrowTraits>;
template class MatcherBase<WideTraits>;

}  // namespace regex_internal

Matcher::Matcher(Pattern* pattern, const std::string& text) : MatcherBase(pattern, text) {}

UMatcher::UMatcher(UPattern* pattern, const std::wstring& text) : MatcherBase(pattern, text) {}
