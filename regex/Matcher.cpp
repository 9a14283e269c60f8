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
// (makecontext, swapcontext): the entry runs on the segment, switches back
// to the caller's context when it returns and is never resumed; an
// exception it throws is carried across and thrown again on the caller's
// stack. AddressSanitizer is told of every switch, so that it checks and
// reports against the stack actually in use.
//
// What the graph would fail at once is refused before it runs: a text
// without the pattern's literal prefix or leading character (whole-text
// match), or without the character every match needs (PatternBase's
// required_; both operations). The records are then set to exactly what the
// failed run leaves, so a caller cannot tell a refusal from a run. A find
// passes over the positions where the leading chain (MatcherBase.h), or for
// a pattern without a leading character the start filter (StartFilter.h),
// shows that no try can succeed, and, for a pattern that opens with a loop
// on a group (perhaps followed by more loops and single characters, with
// the same characters), over every run of those characters that the text's
// end, or a character that cannot begin what follows them, ends
// (MatcherBase.h, LeadingLoop): "(a|aa)*b" tries no "a" of a run that "!"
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

// True when no byte is in both bitmaps.
bool disjoint(const std::uint64_t a[], const std::uint64_t b[]) {
  for (std::uint32_t w = 0; w < kBitmapWords; ++w) {
    if ((a[w] & b[w]) != 0) return false;
  }
  return true;
}

std::uintptr_t pageBytes() {
  static const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::uintptr_t>(page) : 4096;
}

// A segment of kStackSegmentBytes whose lowest page is a guard page, or null.
char* mapSegment() {
  void* segment = mmap(nullptr, kStackSegmentBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (segment == MAP_FAILED) return nullptr;
  if (mprotect(segment, pageBytes(), PROT_NONE) != 0) {
    munmap(segment, kStackSegmentBytes);
    return nullptr;
  }
  return static_cast<char*>(segment);
}

// One call of an entry on a segment: what the entry gets and gives back,
// and the two contexts. Lives in the caller's frame.
struct SegmentCall {
  int (*entry)(void*);
  void* argument;
  int result = -1;
  std::exception_ptr failure;
  ucontext_t caller;
  ucontext_t callee;
  const void* callerStackBottom = nullptr;  // the caller's stack, for AddressSanitizer
  std::size_t callerStackSize = 0;
};

// The call a new context starts with: makecontext passes only ints.
thread_local SegmentCall* startingCall = nullptr;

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

// First function of a segment's context. It never returns: its frame is
// abandoned, and the segment is made afresh for the next call.
void segmentEntry() {
  SegmentCall* call = startingCall;
  finishSwitch(nullptr, &call->callerStackBottom, &call->callerStackSize);
  try {
    call->result = call->entry(call->argument);
  } catch (...) {
    call->failure = std::current_exception();
  }
  // The segment's context ends here (no fake stack to keep).
  startSwitch(nullptr, call->callerStackBottom, call->callerStackSize);
  setcontext(&call->caller);
  std::abort();  // setcontext returned: the caller's context is gone
}

// Runs entry(argument) on the segment at `segment` (its guard page lowest).
// False when the switch could not be made; otherwise the entry's result or
// the exception it threw.
bool runOnSegment(char* segment, int (*entry)(void*), void* argument, int& result,
                  std::exception_ptr& failure) {
  SegmentCall call;
  call.entry = entry;
  call.argument = argument;
  if (getcontext(&call.callee) != 0) return false;
  char* bottom = segment + pageBytes();
  const std::size_t size = kStackSegmentBytes - pageBytes();
  call.callee.uc_stack.ss_sp = bottom;
  call.callee.uc_stack.ss_size = size;
  call.callee.uc_link = nullptr;
  makecontext(&call.callee, segmentEntry, 0);
  startingCall = &call;
  void* fakeStack = nullptr;
  startSwitch(&fakeStack, bottom, size);
  if (swapcontext(&call.caller, &call.callee) != 0) {
    finishSwitch(fakeStack, nullptr, nullptr);
    return false;
  }
  finishSwitch(fakeStack, nullptr, nullptr);
  result = call.result;
  failure = call.failure;
  return true;
}

// The first index from `from` below `last` that holds one of the `count`
// bytes of `set`, or `last`: memchr for a few bytes at once, sixteen bytes a
// step where SSE2 is there.
int findAnyOf(const char* data, int from, int last, const char set[], int count) {
  int position = from;
#if defined(__SSE2__)
  __m128i wanted[StartFilter::kStartFilterFew];
  for (int i = 0; i < count; ++i) wanted[i] = _mm_set1_epi8(set[i]);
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
      if (data[position] == set[i]) return position;
    }
  }
  return last;
}

}  // namespace

// The stack segments of one match operation, outermost first; the first
// inUse of them hold frames of the recursion.
struct StackSegments {
  std::vector<char*> mapped;
  std::uint64_t inUse = 0;

  StackSegments() = default;
  StackSegments(const StackSegments&) = delete;
  StackSegments& operator=(const StackSegments&) = delete;
  ~StackSegments() {
    for (char* segment : mapped) {
      forgetFrames(segment);
      munmap(segment, kStackSegmentBytes);
    }
  }
  // The next segment, mapped when it was not yet; null when none can be.
  char* take() {
    if (inUse == mapped.size()) {
      mapped.reserve(mapped.size() + 1);
      char* segment = mapSegment();
      if (segment == nullptr) return nullptr;
      mapped.push_back(segment);
    }
    char* segment = mapped[inUse++];
    forgetFrames(segment);
    return segment;
  }

  // A segment's frames are abandoned, never returned from, so
  // AddressSanitizer's marks of their red zones stay behind: on the segment
  // when it is used again, and on whatever is mapped at its place after it
  // is unmapped (another thread's stack, say). They are cleared before both.
  static void forgetFrames([[maybe_unused]] char* segment) {
#ifdef REGEX_ADDRESS_SANITIZER
    __asan_unpoison_memory_region(segment + pageBytes(), kStackSegmentBytes - pageBytes());
#endif
  }
};

std::uintptr_t computeStackFloor() {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  std::uintptr_t floor = here > kFallbackStackBytes ? here - kFallbackStackBytes : 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low != nullptr) {
      const std::uintptr_t reserve = std::min<std::uintptr_t>(kStackReserveBytes, size / 4);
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
  stackFloor_ = stackFloor();
  auto* self = static_cast<typename Tr::Matcher*>(this);
  if (from == nullptr) from = static_cast<PatternBase<Tr>*>(pattern_)->head_;
  // The segments go when the run ends, also by an exception.
  struct UnmapSegments {
    std::unique_ptr<StackSegments>& segments;
    ~UnmapSegments() { segments.reset(); }
  } unmap{segments_};
  const int result = visit<Tr>(const_cast<typename Tr::Node*>(from), text_, self, index, 0);
  recordState_ = RecordState::kWritten;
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
  if (!segments_) segments_ = std::make_unique<StackSegments>();
  StackSegments& segments = *segments_;
  char* segment = segments.inUse < stackSegmentsAllowed_ ? segments.take() : nullptr;
  if (segment == nullptr) {
    exhaust();
    return -1;
  }
  const std::uintptr_t callerFloor = stackFloor_;
  stackFloor_ = reinterpret_cast<std::uintptr_t>(segment) + pageBytes() + kStackReserveBytes;
  int result = -1;
  std::exception_ptr failure;
  const bool ran = runOnSegment(segment, entry, argument, result, failure);
  stackFloor_ = callerFloor;
  --segments.inUse;
  if (failure) std::rethrow_exception(failure);
  if (!ran) {
    exhaust();
    return -1;
  }
  return result;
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
  if (!loop_ || !startSkip_) return position;
  const int length = static_cast<int>(text_.size());
  const Char* data = text_.data();
  while (position < length) {
    if (position >= loopPassFrom_ && position <= loopPassTo_) return position;
    // The run of body characters from here (perhaps none) and what ends it.
    int end = position;
    std::uint32_t code = 0;
    for (; end < length; ++end) {
      code = Tr::code(data[end]);
      if (code >= kByteRange || !testBit(loop_->bodyBytes, code)) break;
    }
    if (end == length) return length;
    if (code >= kByteRange || testBit(loop_->followBytes, code)) {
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
  if (test == nullptr) return filter_ ? filterPasses(from) : from;
  const LeadingChain* chain = chain_.get();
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
  const StartFilter& filter = *filter_;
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
bool MatcherBase<Tr>::chainPasses(const LeadingChain& chain, int position) const {
  for (int i = 1; i < chain.length; ++i) {
    if (!passesTest<Tr>(chain.bytes[i], chain.nodes[i], text_[static_cast<std::size_t>(position + i)])) return false;
  }
  return true;
}

template <class Tr>
int MatcherBase<Tr>::resumeAfter(int position) const {
  const auto& pattern = *static_cast<PatternBase<Tr>*>(pattern_);
  if (!chain_ || !chain_->runSkip || !startSkip_) return position + 1;
  const int length = static_cast<int>(text_.size());
  const typename Tr::Node* test = pattern.leadingTest_;
  int end = position;
  while (end < length && passesTest<Tr>(pattern.leadingBytes_, test, text_[static_cast<std::size_t>(end)])) ++end;
  return std::max(end, position + 1);
}

// The search's leading chain, worked out on the first find: a whole-text
// match never needs it. Walks the graph from its first node along the path
// every match takes while each step consumes exactly one character: char
// and class nodes, the minimum occurrences of a repetition of one (onward
// only when its count is fixed), the first pass through a quantified group
// that must iterate, and the zero-width nodes that only record. The
// concrete classes are compared exactly: a class derived from one of them
// may behave otherwise, and ends the walk.
template <class Tr>
void MatcherBase<Tr>::findLeadingChain() {
  chainKnown_ = true;
  findLeadingLoop();
  const auto& pattern = *static_cast<PatternBase<Tr>*>(pattern_);
  if (!pattern.prefix_.empty()) return;
  if (pattern.leadingTest_ == nullptr) {
    auto filter = std::make_unique<StartFilter>();
    if (buildStartFilter<Tr>(pattern.head_->next, *filter)) filter_ = std::move(filter);
    return;
  }
  using Node = typename Tr::Node;
  LeadingChain chain{};
  const Node* node = pattern.head_->next;
  for (int hops = 0; node != nullptr && chain.length < kLeadingChainMax && hops < kLeadingCharSearchDepth; ++hops) {
    if (node->isSingleCharNode()) {
      chain.nodes[chain.length++] = node;
      node = node->next;
      continue;
    }
    if (const Node* after = node->transparentNext()) {
      node = after;
      continue;
    }
    if (const auto* repetition = repetitionAt<Tr>(node)) {
      if (!repetition->repeatsOneChar() || repetition->min < 1) break;
      if (chain.length == 0 && repetition->max == kUnbounded) {
        chain.runSkip = !pattern.readsRecords_;
        // A continuation that cannot begin inside the run begins where the
        // run ends (bytes only: a wide character past them is tried).
        const Node* follow = repetition->continuationTest();
        if (follow != nullptr) {
          std::uint64_t runBytes[kBitmapWords] = {};
          repetition->inner->acceptedBytes(runBytes);
          follow->acceptedBytes(chain.followBytes);
          chain.runFollowed = disjoint(runBytes, chain.followBytes);
          chain.runMinimum = repetition->min;
        }
      }
      for (int k = 0; k < repetition->min && chain.length < kLeadingChainMax; ++k) {
        chain.nodes[chain.length++] = repetition->inner;
      }
      if (repetition->max != repetition->min) break;
      node = node->next;
      continue;
    }
    if (const auto* loop = groupLoopEnteredBy<Tr>(node)) {
      // The loop's first entry comes from its prologue and must iterate.
      if (loop->min < 1) break;
      node = loop->inner;
      continue;
    }
    break;
  }
  if (chain.length < 2 && !chain.runSkip && !chain.runFollowed) return;
  for (int i = 0; i < chain.length; ++i) chain.nodes[i]->acceptedBytes(chain.bytes[i]);
  chain_ = std::make_unique<LeadingChain>(chain);
}

// The leading loop (MatcherBase.h): the graph's first node past those that
// only record must be a group loop's prologue. From there the walk goes along
// the chain of elements that consume only characters of a known set: group
// loops (every node a body reaches before coming back to its loop node is
// walked once, and each must consume one character of a known set or
// nothing, without a test), repetitions of one character, char and class
// nodes, and the nodes that only record. It ends at the first node whose
// leading-character test accepts no byte of the chain; anything else gets no
// LeadingLoop. The chain's nodes and its bodies' share one cap.
template <class Tr>
void MatcherBase<Tr>::findLeadingLoop() {
  using Node = typename Tr::Node;
  using Kinds = NodeKinds<Tr>;
  using GroupLoop = typename Kinds::GroupLoopNode;
  const auto& pattern = *static_cast<PatternBase<Tr>*>(pattern_);
  const Node* node = pattern.head_->next;
  for (int hops = 0;
       node != nullptr && node->transparentNext() != nullptr && hops < kLeadingCharSearchDepth;
       ++hops) {
    node = node->transparentNext();
  }
  const GroupLoop* first = groupLoopEnteredBy<Tr>(node);
  if (first == nullptr) return;
  LeadingLoop found{};
  const Node* walked[kLeadingLoopNodesMax];
  int walkedCount = 0;
  // What follows n when it consumes one character of a known set (entered
  // into bodyBytes) or nothing without a test: a char or class node, a
  // repetition of one character, a node that only records. Null for any
  // other node, and where nothing follows.
  const auto foldElement = [&](const Node* n) -> const Node* {
    if (n->isSingleCharNode()) {
      n->acceptedBytes(found.bodyBytes);
      return n->next;
    }
    if (const Node* after = n->transparentNext()) return after;
    const auto* repetition = repetitionAt<Tr>(n);
    if (repetition == nullptr || !repetition->repeatsOneChar()) return nullptr;
    repetition->inner->acceptedBytes(found.bodyBytes);
    return n->next;
  };
  // Folds the body of loop into bodyBytes; false for a body it cannot.
  const auto foldBody = [&](const GroupLoop* loop) {
    const Node* pending[2 * kLeadingLoopNodesMax + 1];
    int pendingCount = 0;
    pending[pendingCount++] = loop->inner;
    while (pendingCount > 0) {
      const Node* n = pending[--pendingCount];
      if (n == loop) continue;
      if (n == nullptr) return false;
      if (std::find(walked, walked + walkedCount, n) != walked + walkedCount) continue;
      if (walkedCount == kLeadingLoopNodesMax) return false;
      walked[walkedCount++] = n;
      if (const Node* after = foldElement(n)) {
        pending[pendingCount++] = after;
      } else if (typeid(*n) == typeid(typename Kinds::OrNode)) {
        const auto* alternation = static_cast<const typename Kinds::OrNode*>(n);
        pending[pendingCount++] = alternation->one;
        pending[pendingCount++] = alternation->two;
      } else {
        return false;  // a test (anchor, look-around, back-reference), a nested loop
      }
    }
    return true;
  };
  if (!foldBody(first)) return;
  node = first->next;
  for (;;) {
    // A node that may begin without a character (an anchor, a look-around,
    // the end) gives no test, and is no element of the chain either.
    if (node == nullptr || walkedCount == kLeadingLoopNodesMax) return;
    walked[walkedCount++] = node;
    if (const Node* follow = leadingTestOf<Tr>(node)) {
      std::uint64_t followBytes[kBitmapWords] = {};
      follow->acceptedBytes(followBytes);
      if (disjoint(found.bodyBytes, followBytes)) {
        std::copy(followBytes, followBytes + kBitmapWords, found.followBytes);
        break;
      }
    }
    if (const Node* after = foldElement(node)) {
      node = after;
    } else if (const GroupLoop* loop = groupLoopEnteredBy<Tr>(node)) {
      if (!foldBody(loop)) return;
      node = loop->next;
    } else {
      return;
    }
  }
  loop_ = std::make_unique<LeadingLoop>(found);
}

template <class Tr>
bool MatcherBase<Tr>::passCheckpoint() {
  if (exhausted_) return false;
  std::uint64_t activateAt = UINT64_MAX;  // visits at which memoization is to start
  if (memoAllowed_ && !memoActive_) {
    if (!memo_) memo_ = std::make_unique<MemoState>();
    MemoState& memo = *memo_;
    if (!memo.plan) memo.plan = buildMemoPlan<Tr>(static_cast<PatternBase<Tr>*>(pattern_)->head_);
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
  if (!chainKnown_) findLeadingChain();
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
  if (!chainKnown_) findLeadingChain();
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
