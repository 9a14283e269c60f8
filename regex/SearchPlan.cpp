// Search plan (SearchPlan.h): the leading chain, the leading loop and the
// start filter of a graph, worked out once per pattern.
#include "regex/SearchPlan.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "regex/NFANode.h"

namespace regex_internal {
namespace {

// The leading chain (LeadingChain). Walks the graph from its first node along the path
// every match takes while each step consumes exactly one character: char
// and class nodes, the minimum occurrences of a repetition of one (onward
// only when its count is fixed), the first pass through a quantified group
// that must iterate, and the zero-width nodes that only record. Repetitions
// and loops are told by their kinds (NodeKind).
template <class Tr>
std::optional<LeadingChain<Tr>> findLeadingChain(const typename Tr::Node* first,
                                                 bool readsRecords) {
  using Node = typename Tr::Node;
  LeadingChain<Tr> chain{};
  const Node* node = first;
  for (int hops = 0;
       node != nullptr && chain.length < kLeadingChainMax && hops < kLeadingCharSearchDepth;
       ++hops) {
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
        chain.runSkip = !readsRecords;
        // A continuation that cannot begin inside the run begins where the
        // run ends (bytes only: a wide character past them is tried).
        const Node* follow = repetition->continuationTest();
        if (follow != nullptr) {
          std::uint64_t runBytes[kBitmapWords] = {};
          repetition->inner->acceptedBytes(runBytes);
          follow->acceptedBytes(chain.followBytes);
          chain.runFollowed = disjointBytes(runBytes, chain.followBytes);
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
  if (chain.length < 2 && !chain.runSkip && !chain.runFollowed) return std::nullopt;
  for (int i = 0; i < chain.length; ++i) chain.nodes[i]->acceptedBytes(chain.bytes[i]);
  return chain;
}

// The leading loop (LeadingLoop): the graph's first node past those that
// only record must be a group loop's prologue. From there the walk goes along
// the chain of elements that consume only characters of a known set: group
// loops (every node a body reaches before coming back to its loop node is
// walked once, and each must consume one character of a known set or
// nothing, without a test), repetitions of one character, char and class
// nodes, and the nodes that only record. It ends at the first node whose
// leading-character test accepts no byte of the chain; anything else gets no
// LeadingLoop. The chain's nodes and its bodies' share one cap.
template <class Tr>
std::optional<LeadingLoop> findLeadingLoop(const typename Tr::Node* first) {
  using Node = typename Tr::Node;
  using Kinds = NodeKinds<Tr>;
  using GroupLoop = typename Kinds::GroupLoopNode;
  const Node* node = first;
  for (int hops = 0;
       node != nullptr && node->transparentNext() != nullptr && hops < kLeadingCharSearchDepth;
       ++hops) {
    node = node->transparentNext();
  }
  const GroupLoop* opening = groupLoopEnteredBy<Tr>(node);
  if (opening == nullptr) return std::nullopt;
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
      } else if (n->kind() == NodeKind::kOr) {
        const auto* alternation = static_cast<const typename Kinds::OrNode*>(n);
        pending[pendingCount++] = alternation->one;
        pending[pendingCount++] = alternation->two;
      } else {
        return false;  // a test (anchor, look-around, back-reference), a nested loop
      }
    }
    return true;
  };
  if (!foldBody(opening)) return std::nullopt;
  node = opening->next;
  for (;;) {
    // A node that may begin without a character (an anchor, a look-around,
    // the end) gives no test, and is no element of the chain either.
    if (node == nullptr || walkedCount == kLeadingLoopNodesMax) return std::nullopt;
    walked[walkedCount++] = node;
    if (const Node* follow = leadingTestOf<Tr>(node)) {
      std::uint64_t followBytes[kBitmapWords] = {};
      follow->acceptedBytes(followBytes);
      if (disjointBytes(found.bodyBytes, followBytes)) {
        std::copy(followBytes, followBytes + kBitmapWords, found.followBytes);
        break;
      }
    }
    if (const Node* after = foldElement(node)) {
      node = after;
    } else if (const GroupLoop* loop = groupLoopEnteredBy<Tr>(node)) {
      if (!foldBody(loop)) return std::nullopt;
      node = loop->next;
    } else {
      return std::nullopt;
    }
  }
  return found;
}

}  // namespace

template <class Tr>
std::unique_ptr<SearchPlan<Tr>> buildSearchPlan(const typename Tr::Node* first, bool hasPrefix,
                                                const typename Tr::Node* leadingTest,
                                                bool readsRecords) {
  auto plan = std::make_unique<SearchPlan<Tr>>();
  plan->loop = findLeadingLoop<Tr>(first);
  if (hasPrefix) return plan;
  if (leadingTest == nullptr) {
    StartFilter filter;
    if (buildStartFilter<Tr>(first, filter)) plan->filter = filter;
    return plan;
  }
  plan->chain = findLeadingChain<Tr>(first, readsRecords);
  return plan;
}

template std::unique_ptr<SearchPlan<NarrowTraits>> buildSearchPlan<NarrowTraits>(const NFANode*,
                                                                                 bool,
                                                                                 const NFANode*,
                                                                                 bool);
template std::unique_ptr<SearchPlan<WideTraits>> buildSearchPlan<WideTraits>(const NFAUNode*, bool,
                                                                             const NFAUNode*, bool);

}  // namespace regex_internal
