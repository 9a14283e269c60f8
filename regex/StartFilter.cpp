// Start filter analysis (StartFilter.h): a walk over the sets of places
// where a match consumes its next character, one set per offset.
#include "regex/StartFilter.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "regex/NFANode.h"

namespace regex_internal {
namespace {

// Node entries one analysis may make over all its offsets; a larger opening
// ends the analysis where it stands (no filter when that is offset 0). Each
// entry looks through the nodes already met, so this also bounds the
// analysis's time (about a million comparisons at most, once per pattern).
constexpr int kStartFilterVisits = 1024;
// Zero-width nodes one step of the walk may pass in a row.
constexpr int kStartFilterDepth = 128;
// Places kept per offset; more end the analysis as above.
constexpr std::size_t kStartFilterStates = 256;

bool isCharOrClass(NodeKind kind) {
  return kind == NodeKind::kChar || kind == NodeKind::kCIChar || kind == NodeKind::kClass ||
         kind == NodeKind::kCIClass;
}

bool isQuote(NodeKind kind) { return kind == NodeKind::kQuote || kind == NodeKind::kCIQuote; }

template <class Tr>
class StartAnalysis {
 public:
  using Node = typename Tr::Node;
  using Kinds = NodeKinds<Tr>;
  using Quantifier = typename Kinds::QuantifierNode;
  using Loop = typename Kinds::GroupLoopNode;

  bool build(const Node* first, StartFilter& filter);

 private:
  // A quantified group being iterated, as its loop node sees it: the
  // iterations entered (the loop count record; from the minimum on, an
  // unbounded loop behaves alike whatever the count, which is then kept at
  // the minimum), and whether the current iteration began in the current
  // walk, that is without consuming anything (the loop then goes on after
  // itself, whatever its count).
  struct Iteration {
    const Loop* loop;
    int count;
    bool beganHere;
    bool operator==(const Iteration& other) const {
      return loop == other.loop && count == other.count && beganHere == other.beganHere;
    }
  };
  // The quantified groups around a place, outermost first.
  using Loops = std::vector<Iteration>;
  // A place where a match consumes its next character: a char or class
  // node; the atom of a repetition of one character, with `taken`
  // occurrences behind it (counted up to the repetition's minimum, beyond
  // which the count no longer decides anything the analysis uses); or
  // character `taken` of a quote. With the groups it lies in.
  struct State {
    const Node* node;
    const Quantifier* repetition;
    int taken;
    Loops loops;
    bool operator==(const State& other) const {
      return node == other.node && repetition == other.repetition && taken == other.taken &&
             loops == other.loops;
    }
  };
  // What a walk met besides places that consume.
  static constexpr unsigned kEnds = 1;  // the end of the match: it may be this short
  static constexpr unsigned kSubEnd =
      2;  // the end of a sub-graph whose continuation lies elsewhere
  static constexpr unsigned kUnknown = 4;  // a node the analysis cannot see through
  // A node met in the current walk, in the groups it lies in: being walked,
  // or done with its result.
  struct Seen {
    const Node* node;
    Loops loops;
    bool active;
    unsigned result;
  };

  unsigned walk(const Node* node, int depth, const Loops& loops);
  unsigned step(const Node* node, int depth, const Loops& loops);
  unsigned arrive(const Loop* loop, int depth, Loops loops);
  unsigned successors(const State& state);
  void add(const Node* node, const Quantifier* repetition, int taken, const Loops& loops);
  void record(const State& state, int offset, StartFilter& filter) const;

  std::vector<Seen> seen_;
  std::vector<State>* out_ = nullptr;
  bool overflow_ = false;
  int visits_ = 0;
};

template <class Tr>
void StartAnalysis<Tr>::add(const Node* node, const Quantifier* repetition, int taken,
                            const Loops& loops) {
  if (!isCharOrClass(node->kind()) && !isQuote(node->kind())) {
    overflow_ = true;  // an atom the analysis does not know
    return;
  }
  // Once the character is consumed, every iteration around it has made
  // progress.
  State state{node, repetition, taken, loops};
  for (Iteration& iteration : state.loops) iteration.beganHere = false;
  for (const State& s : *out_) {
    if (s == state) return;
  }
  if (out_->size() == kStartFilterStates) {
    overflow_ = true;
    return;
  }
  out_->push_back(std::move(state));
}

// Walks from node through the zero-width nodes to the places that consume,
// adding them to *out_; returns what else it met.
template <class Tr>
unsigned StartAnalysis<Tr>::walk(const Node* node, int depth, const Loops& loops) {
  if (node == nullptr) return kSubEnd;
  if (overflow_ || ++visits_ > kStartFilterVisits || depth > kStartFilterDepth) return kUnknown;
  for (const Seen& seen : seen_) {
    if (seen.node != node || !(seen.loops == loops)) continue;
    // A way round without consuming that the loop rules do not end.
    if (seen.active) return kUnknown;
    return seen.result;
  }
  const std::size_t entry = seen_.size();
  seen_.push_back(Seen{node, loops, true, 0});
  const unsigned result = step(node, depth, loops);
  seen_[entry].active = false;
  seen_[entry].result = result;
  return result;
}

template <class Tr>
unsigned StartAnalysis<Tr>::step(const Node* node, int depth, const Loops& loops) {
  const NodeKind kind = node->kind();
  const Node* next = node->next;
  switch (kind) {
    case NodeKind::kEnd:
      return kEnds;
    // Nodes that consume nothing and only record, or test the position.
    case NodeKind::kSubStart:
    case NodeKind::kGroupHead:
    case NodeKind::kGroupTail:
    case NodeKind::kStartOfLine:
    case NodeKind::kEndOfLine:
    case NodeKind::kStartOfInput:
    case NodeKind::kEndOfInput:
    case NodeKind::kWordBoundary:
    case NodeKind::kEndOfMatch:
      return walk(next, depth + 1, loops);
    case NodeKind::kAccept:
      return next == nullptr ? kSubEnd : walk(next, depth + 1, loops);
    case NodeKind::kLookBehind: {
      // Only the node of an inline flag group, which always passes.
      const auto* behind = static_cast<const typename Kinds::LookBehindNode*>(node);
      return behind->pos && behind->str.empty() ? walk(next, depth + 1, loops) : kUnknown;
    }
    default:
      break;
  }
  if (isCharOrClass(kind)) {
    add(node, nullptr, 0, loops);
    return 0;
  }
  if (isQuote(kind)) {
    if (static_cast<const QuoteNodeImpl<Tr>*>(node)->str.empty())
      return walk(next, depth + 1, loops);
    add(node, nullptr, 0, loops);
    return 0;
  }
  if (const Quantifier* repetition = repetitionAt<Tr>(node)) {
    unsigned result = 0;
    if (repetition->repeatsOneChar()) {
      // A minimum above the maximum runs the minimum.
      if (std::max(repetition->min, repetition->max) >= 1)
        add(repetition->inner, repetition, 0, loops);
    } else {
      // The atom is a sub-graph (an atomic group, a quote); its end leads on.
      result = walk(repetition->inner, depth + 1, loops);
      if ((result & kSubEnd) != 0) result = (result & ~kSubEnd) | walk(next, depth + 1, loops);
    }
    if (repetition->min == 0) result |= walk(next, depth + 1, loops);
    return result;
  }
  if (kind == NodeKind::kGroupLoopPrologue) {
    // The prologue sets the count to 0 and the iteration start before
    // every index, so the loop node sees progress.
    const Loop* loop = groupLoopEnteredBy<Tr>(node);
    if (loop == nullptr) return kUnknown;
    Loops inside = loops;
    inside.push_back(Iteration{loop, 0, false});
    return arrive(loop, depth + 1, std::move(inside));
  }
  if (kind == NodeKind::kGroupLoop) {
    // Back from the body, through the group's tail.
    const auto* loop = static_cast<const Loop*>(node);
    if (loops.empty() || loops.back().loop != loop) return kUnknown;
    return arrive(loop, depth + 1, loops);
  }
  if (kind == NodeKind::kOr) {
    const auto* alternation = static_cast<const typename Kinds::OrNode*>(node);
    return walk(alternation->one, depth + 1, loops) | walk(alternation->two, depth + 1, loops);
  }
  // Look-ahead, back-reference, a node of kind kOther: not seen through.
  return kUnknown;
}

// The loop node's step (whatever its kind: a greedy, lazy or possessive
// loop takes the same ways, in another order): without progress it goes
// on after itself; below the minimum it iterates; below the maximum it may
// iterate or go on; else it goes on.
template <class Tr>
unsigned StartAnalysis<Tr>::arrive(const Loop* loop, int depth, Loops loops) {
  const Iteration current = loops.back();
  loops.pop_back();
  if (current.beganHere) return walk(loop->next, depth, loops);
  unsigned result = 0;
  if (current.count < loop->min || current.count < loop->max) {
    int count = current.count + 1;
    if (loop->max == kUnbounded) count = std::min(count, loop->min);
    Loops inside = loops;
    inside.push_back(Iteration{loop, count, true});
    result |= walk(loop->inner, depth, inside);
  }
  if (current.count >= loop->min) result |= walk(loop->next, depth, loops);
  return result;
}

// The places that may follow a place, after its character.
template <class Tr>
unsigned StartAnalysis<Tr>::successors(const State& state) {
  seen_.clear();
  if (state.repetition != nullptr) {
    const Quantifier* repetition = state.repetition;
    const int taken = state.taken + 1;
    if (taken < std::max(repetition->min, repetition->max)) {
      add(state.node, repetition, std::min(taken, repetition->min), state.loops);
    }
    return taken >= repetition->min ? walk(repetition->next, 0, state.loops) : 0;
  }
  if (isQuote(state.node->kind())) {
    const auto* quote = static_cast<const QuoteNodeImpl<Tr>*>(state.node);
    if (static_cast<std::size_t>(state.taken) + 1 < quote->str.size()) {
      add(state.node, nullptr, state.taken + 1, state.loops);
      return 0;
    }
  }
  return walk(state.node->next, 0, state.loops);
}

// Enters the characters a place accepts into the filter at offset.
template <class Tr>
void StartAnalysis<Tr>::record(const State& state, int offset, StartFilter& filter) const {
  using Char = typename Tr::Char;
  const Node* node = state.node;
  const NodeKind kind = node->kind();
  std::uint64_t bits[kBitmapWords] = {};
  bool above = true;  // characters from 256 up, unless shown otherwise
  if (isCharOrClass(kind)) {
    node->acceptedBytes(bits);
    above = node->mayAcceptAboveBytes();
  } else {
    const Char c =
        static_cast<const QuoteNodeImpl<Tr>*>(node)->str[static_cast<std::size_t>(state.taken)];
    if (kind == NodeKind::kQuote) {
      if (Tr::code(c) < kByteRange) setBit(bits, Tr::code(c));
      above = Tr::code(c) >= kByteRange;
    } else {
      // As the case-insensitive quote compares: both sides folded.
      const Char folded = Tr::fold(c);
      for (std::uint32_t code = 0; code < kByteRange; ++code) {
        if (Tr::fold(static_cast<Char>(code)) == folded) setBit(bits, code);
      }
    }
  }
  const auto bit = static_cast<std::uint8_t>(1U << offset);
  for (std::uint32_t code = 0; code < kByteRange; ++code) {
    if (testBit(bits, code)) filter.byte[code] |= bit;
  }
  if (above) filter.above |= bit;
}

template <class Tr>
bool StartAnalysis<Tr>::build(const Node* first, StartFilter& filter) {
  std::vector<State> current;
  std::vector<State> following;
  out_ = &current;
  if (walk(first, 0, Loops()) != 0 || overflow_ || current.empty()) return false;
  int offsets = 0;
  for (;;) {
    for (const State& state : current) record(state, offsets, filter);
    ++offsets;
    if (offsets == kStartFilterOffsets) break;
    following.clear();
    out_ = &following;
    unsigned met = 0;
    for (const State& state : current) {
      met |= successors(state);
      if (met != 0 || overflow_) break;
    }
    // A match may end here, or what follows is not known: the offsets so
    // far are all that every match has.
    if (met != 0 || overflow_ || following.empty()) break;
    current.swap(following);
  }
  filter.offsets = offsets;
  // A filter that every character passes at every offset only costs.
  const auto every = static_cast<std::uint8_t>((1U << offsets) - 1);
  bool selective = (filter.above & every) != every;
  int firstCount = 0;
  for (std::uint32_t code = 0; code < kByteRange; ++code) {
    selective = selective || (filter.byte[code] & every) != every;
    if ((filter.byte[code] & 1U) == 0) continue;
    if (firstCount < StartFilter::kStartFilterFew)
      filter.firsts[firstCount] = static_cast<std::uint8_t>(code);
    ++firstCount;
  }
  filter.few =
      firstCount <= StartFilter::kStartFilterFew && (filter.above & 1U) == 0 ? firstCount : 0;
  return selective;
}

}  // namespace

template <class Tr>
bool buildStartFilter(const typename Tr::Node* first, StartFilter& filter) {
  filter = StartFilter{};
  StartAnalysis<Tr> analysis;
  if (analysis.build(first, filter)) return true;
  filter = StartFilter{};
  return false;
}

template bool buildStartFilter<NarrowTraits>(const NFANode* first, StartFilter& filter);
template bool buildStartFilter<WideTraits>(const NFAUNode* first, StartFilter& filter);

}  // namespace regex_internal
