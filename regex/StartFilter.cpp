// Start filter analysis (StartFilter.h): a walk over the sets of places
// where a match consumes its next character, one set per offset.
#include "regex/StartFilter.h"

#include <algorithm>
#include <cstddef>
#include <typeinfo>
#include <vector>

#include "regex/NFANode.h"

namespace regex_internal {
namespace {

// Node entries one analysis may make over all its offsets; a larger opening
// ends the analysis where it stands (no filter when that is offset 0).
constexpr int kStartFilterVisits = 4096;
// Zero-width nodes one step of the walk may pass in a row.
constexpr int kStartFilterDepth = 128;
// Places kept per offset; more end the analysis as above.
constexpr std::size_t kStartFilterStates = 64;

template <class Tr>
class StartAnalysis {
 public:
  using Node = typename Tr::Node;
  using Kinds = NodeKinds<Tr>;
  using Quantifier = typename Kinds::QuantifierNode;
  using Loop = typename Kinds::GroupLoopNode;

  bool build(const Node* first, StartFilter& filter);

 private:
  // A place where a match consumes its next character: a char or class
  // node; the atom of a repetition of one character, with `taken`
  // occurrences behind it (counted up to the repetition's minimum, beyond
  // which the count no longer decides anything the analysis uses); or
  // character `taken` of a quote.
  struct State {
    const Node* node;
    const Quantifier* repetition;
    int taken;
  };
  // What a walk met besides places that consume.
  static constexpr unsigned kEnds = 1;  // the end of the match: it may be this short
  static constexpr unsigned kSubEnd =
      2;  // the end of a sub-graph whose continuation lies elsewhere
  static constexpr unsigned kUnknown = 4;  // a node the analysis cannot see through
  // A node met in the current walk: being walked, or done with its result.
  struct Seen {
    const Node* node;
    bool active;
    bool reentered;  // met again while active: a loop body that consumed nothing
    unsigned result;
  };

  unsigned walk(const Node* node, int depth);
  unsigned step(const Node* node, int depth, std::size_t entry);
  unsigned successors(const State& state);
  void add(const State& state);
  void record(const State& state, int offset, StartFilter& filter) const;

  std::vector<Seen> seen_;
  // Loops walked from their prologue (count 0), with the prologue's entry.
  std::vector<std::pair<const Loop*, std::size_t>> entered_;
  std::vector<State>* out_ = nullptr;
  bool overflow_ = false;
  int visits_ = 0;
};

template <class Tr>
bool isCharOrClass(const std::type_info& type) {
  using Kinds = NodeKinds<Tr>;
  return type == typeid(typename Kinds::CharNode) || type == typeid(typename Kinds::CICharNode) ||
         type == typeid(typename Kinds::ClassNode) || type == typeid(typename Kinds::CIClassNode);
}

template <class Tr>
bool isQuote(const std::type_info& type) {
  using Kinds = NodeKinds<Tr>;
  return type == typeid(typename Kinds::QuoteNode) || type == typeid(typename Kinds::CIQuoteNode);
}

template <class Tr>
void StartAnalysis<Tr>::add(const State& state) {
  const std::type_info& type = typeid(*state.node);
  if (!isCharOrClass<Tr>(type) && !isQuote<Tr>(type)) {
    overflow_ = true;  // an atom the analysis does not know
    return;
  }
  for (const State& s : *out_) {
    if (s.node == state.node && s.repetition == state.repetition && s.taken == state.taken) return;
  }
  if (out_->size() == kStartFilterStates) {
    overflow_ = true;
    return;
  }
  out_->push_back(state);
}

// Walks from node through the zero-width nodes to the places that consume,
// adding them to *out_; returns what else it met.
template <class Tr>
unsigned StartAnalysis<Tr>::walk(const Node* node, int depth) {
  if (node == nullptr) return kSubEnd;
  if (++visits_ > kStartFilterVisits || depth > kStartFilterDepth) return kUnknown;
  if (typeid(*node) == typeid(Loop)) {
    // Back at a loop entered from its prologue in this walk: its body
    // consumed nothing, so the loop goes on after itself (no progress).
    for (auto& entered : entered_) {
      if (entered.first == node) {
        seen_[entered.second].reentered = true;
        return 0;
      }
    }
  }
  for (Seen& seen : seen_) {
    if (seen.node != node) continue;
    if (seen.active) {
      seen.reentered = true;
      return 0;
    }
    return seen.result;
  }
  const std::size_t entry = seen_.size();
  seen_.push_back(Seen{node, true, false, 0});
  const unsigned result = step(node, depth, entry);
  seen_[entry].active = false;
  seen_[entry].result = result;
  return result;
}

template <class Tr>
unsigned StartAnalysis<Tr>::step(const Node* node, int depth, std::size_t entry) {
  const std::type_info& type = typeid(*node);
  const Node* next = node->next;
  if (type == typeid(typename Kinds::EndNode)) return kEnds;
  // Nodes that consume nothing and only record, or test the position.
  if (type == typeid(typename Kinds::SubStartNode) ||
      type == typeid(typename Kinds::GroupHeadNode) ||
      type == typeid(typename Kinds::GroupTailNode) ||
      type == typeid(typename Kinds::StartOfLineNode) ||
      type == typeid(typename Kinds::EndOfLineNode) ||
      type == typeid(typename Kinds::StartOfInputNode) ||
      type == typeid(typename Kinds::EndOfInputNode) ||
      type == typeid(typename Kinds::WordBoundaryNode) ||
      type == typeid(typename Kinds::EndOfMatchNode)) {
    return walk(next, depth + 1);
  }
  if (type == typeid(typename Kinds::AcceptNode))
    return next == nullptr ? kSubEnd : walk(next, depth + 1);
  if (type == typeid(typename Kinds::LookBehindNode)) {
    // Only the node of an inline flag group, which always passes.
    const auto* behind = static_cast<const typename Kinds::LookBehindNode*>(node);
    return behind->pos && behind->str.empty() ? walk(next, depth + 1) : kUnknown;
  }
  if (isCharOrClass<Tr>(type)) {
    add(State{node, nullptr, 0});
    return 0;
  }
  if (isQuote<Tr>(type)) {
    if (static_cast<const QuoteNodeImpl<Tr>*>(node)->str.empty()) return walk(next, depth + 1);
    add(State{node, nullptr, 0});
    return 0;
  }
  if (type == typeid(typename Kinds::GreedyQuantifierNode) ||
      type == typeid(typename Kinds::LazyQuantifierNode) ||
      type == typeid(typename Kinds::PossessiveQuantifierNode)) {
    const auto* repetition = static_cast<const Quantifier*>(node);
    unsigned result = 0;
    if (repetition->repeatsOneChar()) {
      // A minimum above the maximum runs the minimum.
      if (std::max(repetition->min, repetition->max) >= 1)
        add(State{repetition->inner, repetition, 0});
    } else {
      // The atom is a sub-graph (an atomic group, a quote); its end leads on.
      result = walk(repetition->inner, depth + 1);
      if ((result & kSubEnd) != 0) result = (result & ~kSubEnd) | walk(next, depth + 1);
    }
    if (repetition->min == 0) result |= walk(next, depth + 1);
    return result;
  }
  if (type == typeid(typename Kinds::GroupLoopPrologueNode)) {
    if (next == nullptr || typeid(*next) != typeid(Loop)) return kUnknown;
    // The loop from its prologue: count 0, so a loop that must iterate
    // starts with its body; only a body that may consume nothing leads on.
    const auto* loop = static_cast<const Loop*>(next);
    entered_.emplace_back(loop, entry);
    unsigned result = walk(loop->inner, depth + 1);
    entered_.pop_back();
    if (loop->min == 0 || seen_[entry].reentered) result |= walk(loop->next, depth + 1);
    return result;
  }
  if (type == typeid(Loop)) {
    // After an iteration, whose count is not known here: the body again or
    // the way out.
    const auto* loop = static_cast<const Loop*>(node);
    return walk(loop->inner, depth + 1) | walk(next, depth + 1);
  }
  if (type == typeid(typename Kinds::OrNode)) {
    const auto* alternation = static_cast<const typename Kinds::OrNode*>(node);
    return walk(alternation->one, depth + 1) | walk(alternation->two, depth + 1);
  }
  // Look-ahead, back-reference, a derived class: not seen through.
  return kUnknown;
}

// The places that may follow a place, after its character.
template <class Tr>
unsigned StartAnalysis<Tr>::successors(const State& state) {
  seen_.clear();
  if (state.repetition != nullptr) {
    const Quantifier* repetition = state.repetition;
    const int taken = state.taken + 1;
    if (taken < std::max(repetition->min, repetition->max)) {
      add(State{state.node, repetition, std::min(taken, repetition->min)});
    }
    return taken >= repetition->min ? walk(repetition->next, 0) : 0;
  }
  if (isQuote<Tr>(typeid(*state.node))) {
    const auto* quote = static_cast<const QuoteNodeImpl<Tr>*>(state.node);
    if (static_cast<std::size_t>(state.taken) + 1 < quote->str.size()) {
      add(State{state.node, nullptr, state.taken + 1});
      return 0;
    }
  }
  return walk(state.node->next, 0);
}

// Enters the characters a place accepts into the filter at offset.
template <class Tr>
void StartAnalysis<Tr>::record(const State& state, int offset, StartFilter& filter) const {
  using Char = typename Tr::Char;
  const Node* node = state.node;
  const std::type_info& type = typeid(*node);
  std::uint64_t bits[kBitmapWords] = {};
  bool above = true;  // characters from 256 up, unless shown otherwise
  if (isCharOrClass<Tr>(type)) {
    node->acceptedBytes(bits);
    if (type == typeid(typename Kinds::CharNode)) {
      above = Tr::code(static_cast<const typename Kinds::CharNode*>(node)->c) >= kByteRange;
    } else if (type == typeid(typename Kinds::ClassNode)) {
      const auto* klass = static_cast<const typename Kinds::ClassNode*>(node);
      std::size_t below = 0;
      for (std::uint32_t w = 0; w < kBitmapWords; ++w) {
        below += static_cast<std::size_t>(__builtin_popcountll(klass->vals.byteBits()[w]));
      }
      above = klass->inv || klass->vals.size() > below;
    }
  } else {
    const Char c =
        static_cast<const QuoteNodeImpl<Tr>*>(node)->str[static_cast<std::size_t>(state.taken)];
    if (type == typeid(typename Kinds::QuoteNode)) {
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
  if (walk(first, 0) != 0 || overflow_ || current.empty()) return false;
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
    if ((filter.byte[code] & 1U) != 0) {
      ++firstCount;
      filter.single = static_cast<int>(code);
    }
  }
  if (firstCount != 1 || (filter.above & 1U) != 0) filter.single = -1;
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
