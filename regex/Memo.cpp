// Memoized backtracking: the analysis of a graph into memo points (see
// Memo.h). Runs once per pattern (PatternBase::memoPlan), and only for the
// first match operation that has already done real work, so a pattern that
// never needs it never pays it; it walks the graph a few times, once per
// quantified group and sub-graph, and tells the nodes apart by their kinds
// (NodeKind). A node the analysis does not know (kOther) is treated as one
// whose failure depends on anything: nothing that reaches it is remembered,
// and the pattern is not covered.
#include "regex/Memo.h"

#include <unordered_map>

#include "regex/NFANode.h"

namespace regex_internal {

void MemoPlan::index() {
  std::size_t size = 8;
  while (size < points.size() * 2) size *= 2;
  slots.assign(size, -1);
  const std::size_t mask = size - 1;
  for (std::size_t p = 0; p < points.size(); ++p) {
    std::size_t s = hash(points[p].node) & mask;
    while (slots[s] >= 0) s = (s + 1) & mask;
    slots[s] = static_cast<int>(p);
  }
}

namespace {

template <class Tr>
class Analysis {
 public:
  using Node = NodeOf<Tr>;

  explicit Analysis(const Node* head) { collect(head); }

  std::unique_ptr<MemoPlan> plan() {
    const std::size_t count = nodes_.size();
    // Nodes after which a failure is no fact about the state.
    std::vector<char> bad(count, 0);
    for (std::size_t n = 0; n < count; ++n) {
      const Node* node = nodes_[n];
      const NodeKind kind = node->kind();
      if (kind == NodeKind::kReference) bad[n] = 1;
      // "\G" reads where the previous match ended, which a search resets
      // after its first try.
      if (kind == NodeKind::kEndOfMatch) bad[n] = 1;
      if (kind == NodeKind::kOther) bad[n] = 1;
      const Node* sub = subGraphOf(node);
      if (sub != nullptr && writesGroups(sub)) bad[n] = 1;
    }
    const std::vector<char> tainted = reachingAny(bad);
    // The quantified groups whose bodies hold each node.
    std::vector<std::vector<const GroupLoopNodeImpl<Tr>*>> enclosing(count);
    for (std::size_t n = 0; n < count; ++n) {
      const auto* loop = groupLoopAt(nodes_[n]);
      if (loop == nullptr) continue;
      for (std::size_t member : reachableFrom(loop->inner, nodes_[n])) enclosing[member].push_back(loop);
    }

    // Predecessors per node: an alternation that only the second branch of
    // another alternation point reaches is covered by that point.
    std::vector<int> predecessors(count, 0);
    for (std::size_t n = 0; n < count; ++n) {
      for (std::size_t to : edges_[n]) ++predecessors[to];
    }
    std::vector<char> coveredBy(count, 0);  // a kept point, or an alternation it covers

    auto plan = std::make_unique<MemoPlan>();
    for (const Node* node : nodes_) {
      if (node->kind() == NodeKind::kOther) plan->covered = false;
    }
    int countRows = 0;
    for (std::size_t n = 0; n < count; ++n) {
      const Node* node = nodes_[n];
      const auto* loop = groupLoopAt(node);
      const auto* alternation = alternationAt(node);
      const auto* repetition = repetitionAt<Tr>(node);
      const bool point = loop != nullptr || alternation != nullptr || repetition != nullptr;
      if (!point) continue;
      // The walk that numbered the nodes found an alternation reached only
      // from another one after that one, so it is decided here first.
      const auto passOn = [&] {
        if (alternation == nullptr || alternation->two == nullptr) return;
        const std::size_t second = indexOf_.at(alternation->two);
        if (alternationAt(alternation->two) != nullptr && predecessors[second] == 1) {
          coveredBy[second] = 1;
        }
      };
      if (coveredBy[n] != 0) {
        passOn();
        continue;
      }
      bool kept = tainted[n] == 0;
      // A repetition of a longer atom walks the occurrences again from each
      // entry: its continuation is remembered, but the walk is not bounded.
      if (repetition != nullptr && repetition->inner != nullptr && !repetition->inner->isSingleCharNode()) {
        plan->covered = false;
      }
      MemoPoint entry{static_cast<const void*>(node), 0, static_cast<int>(plan->loops.size()), 0, 1};
      // A group loop's own count, where it has seen progress: below the
      // minimum each count is forced to iterate and has a bit row; from the
      // minimum on, up to the maximum, it chooses (count cells, or a bit row
      // per count; one row for an unbounded loop).
      if (loop != nullptr) {
        if (loop->type == kLoopPossessive) kept = false;
        entry.ownMin = loop->min;
        entry.ownRows = loop->min;
        const long span = static_cast<long>(loop->max) - loop->min;
        if (loop->max == kUnbounded) {
          entry.ownRows = loop->min + 1;
        } else if (span > kMemoCountBits && span <= kMaxMemoLevel) {
          entry.countKind = MemoCountKind::kOwn;
        } else if (span > 0) {
          entry.ownRows = loop->max;
        }
      }
      // The enclosing loop kept in count cells: the bounded one whose counts
      // from the minimum on save the most room that way.
      const GroupLoopNodeImpl<Tr>* counted = nullptr;
      long best = kMemoCountBits;
      for (const auto* outer : enclosing[n]) {
        if (outer->type == kLoopPossessive) kept = false;
        if (entry.countKind == MemoCountKind::kOwn || outer->max == kUnbounded) continue;
        const long forced = std::max(outer->min, 1) - 1;  // counts below the minimum
        const long levels = static_cast<long>(std::max(outer->min, outer->max)) - forced;
        if (levels - forced > best && levels <= kMaxMemoLevel) {
          best = levels - forced;
          counted = outer;
        }
      }
      if (counted != nullptr) {
        entry.countKind = MemoCountKind::kEnclosing;
        entry.countGi = counted->gi;
        entry.countMin = std::max(counted->min, 1);
      }
      // Rows the own count's bits and the exact loops span together.
      long exact = entry.countKind == MemoCountKind::kOwn ? 1 : std::max(entry.ownRows, 1);
      for (const auto* outer : enclosing[n]) {
        if (!kept) break;
        if (outer == counted) continue;
        // Counts from 1 up to the most the loop runs (its minimum when the
        // maximum lies below it); for an unbounded loop, every count from
        // its minimum on acts alike.
        const long values = outer->max == kUnbounded ? std::max(outer->min, 1) : std::max(outer->min, outer->max);
        if (values > kMaxRowsPerPoint) {
          kept = false;
          break;
        }
        plan->loops.push_back(MemoLoop{outer->gi, static_cast<int>(values), static_cast<int>(exact)});
        exact *= values;
        if (exact > kMaxRowsPerPoint) kept = false;
      }
      // Bit rows: the exact ones, times the forced counts of the loop in
      // count cells; count rows: one per exact row.
      long bitRows = exact;
      long cellRows = 0;
      if (entry.countKind == MemoCountKind::kOwn) {
        bitRows = exact * entry.ownMin;
        cellRows = exact;
      } else if (entry.countKind == MemoCountKind::kEnclosing) {
        bitRows = exact * (entry.countMin - 1);
        cellRows = exact;
      }
      if (!kept || bitRows + cellRows > kMaxRowsPerPoint || bitRows + cellRows < 1) {
        plan->loops.resize(static_cast<std::size_t>(entry.loopsBegin));
        plan->covered = false;
        continue;
      }
      entry.loopsCount = static_cast<int>(plan->loops.size()) - entry.loopsBegin;
      entry.exactRows = static_cast<int>(exact);
      entry.base = plan->bitRows;
      entry.countRow = countRows;
      plan->bitRows += static_cast<int>(bitRows);
      countRows += static_cast<int>(cellRows);
      plan->points.push_back(entry);
      coveredBy[n] = 1;
      passOn();
    }
    // Count rows follow the bit rows.
    for (MemoPoint& entry : plan->points) entry.countRow += plan->bitRows;
    plan->rows = plan->bitRows + countRows;
    plan->index();
    return plan;
  }

 private:
  // The sub-graph a node runs by itself, ending at an accept node of its
  // own: a repeated atom or a look-ahead body.
  static const Node* subGraphOf(const Node* node) {
    if (const auto* q = repetitionAt<Tr>(node)) return q->inner;
    if (node->kind() == NodeKind::kLookAhead) {
      return static_cast<const typename NodeKinds<Tr>::LookAheadNode*>(node)->inner;
    }
    return nullptr;
  }
  static const typename NodeKinds<Tr>::GroupLoopNode* groupLoopAt(const Node* node) {
    if (node->kind() != NodeKind::kGroupLoop) return nullptr;
    return static_cast<const typename NodeKinds<Tr>::GroupLoopNode*>(node);
  }
  static const typename NodeKinds<Tr>::OrNode* alternationAt(const Node* node) {
    if (node->kind() != NodeKind::kOr) return nullptr;
    return static_cast<const typename NodeKinds<Tr>::OrNode*>(node);
  }
  static void successors(const Node* node, std::vector<const Node*>& out) {
    if (node->next != nullptr) out.push_back(node->next);
    if (const auto* loop = groupLoopAt(node)) {
      if (loop->inner != nullptr) out.push_back(loop->inner);
    } else if (const Node* sub = subGraphOf(node)) {
      out.push_back(sub);
    } else if (const auto* alternation = alternationAt(node)) {
      if (alternation->one != nullptr) out.push_back(alternation->one);
      if (alternation->two != nullptr) out.push_back(alternation->two);
    }
  }

  void collect(const Node* head) {
    std::vector<const Node*> stack{head};
    std::vector<const Node*> next;
    while (!stack.empty()) {
      const Node* node = stack.back();
      stack.pop_back();
      if (node == nullptr || indexOf_.count(node) != 0) continue;
      indexOf_[node] = nodes_.size();
      nodes_.push_back(node);
      next.clear();
      successors(node, next);
      stack.insert(stack.end(), next.begin(), next.end());
    }
    edges_.resize(nodes_.size());
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
      next.clear();
      successors(nodes_[n], next);
      for (const Node* to : next) edges_[n].push_back(indexOf_.at(to));
    }
  }

  // Indexes of the nodes reachable from start without passing stop.
  std::vector<std::size_t> reachableFrom(const Node* start, const Node* stop) const {
    std::vector<std::size_t> found;
    if (start == nullptr || start == stop) return found;
    std::vector<char> seen(nodes_.size(), 0);
    const std::size_t stopIndex = stop == nullptr ? nodes_.size() : indexOf_.at(stop);
    std::vector<std::size_t> stack{indexOf_.at(start)};
    seen[stack.back()] = 1;
    while (!stack.empty()) {
      const std::size_t n = stack.back();
      stack.pop_back();
      found.push_back(n);
      for (std::size_t to : edges_[n]) {
        if (to == stopIndex || seen[to] != 0) continue;
        seen[to] = 1;
        stack.push_back(to);
      }
    }
    return found;
  }

  bool writesGroups(const Node* sub) const {
    for (std::size_t n : reachableFrom(sub, nullptr)) {
      const NodeKind kind = nodes_[n]->kind();
      if (kind == NodeKind::kGroupHead || kind == NodeKind::kGroupTail) return true;
    }
    return false;
  }

  // Marks every node from which a marked node can be reached.
  std::vector<char> reachingAny(const std::vector<char>& marked) const {
    std::vector<std::vector<std::size_t>> reverse(nodes_.size());
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
      for (std::size_t to : edges_[n]) reverse[to].push_back(n);
    }
    std::vector<char> result = marked;
    std::vector<std::size_t> stack;
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
      if (marked[n] != 0) stack.push_back(n);
    }
    while (!stack.empty()) {
      const std::size_t n = stack.back();
      stack.pop_back();
      for (std::size_t from : reverse[n]) {
        if (result[from] != 0) continue;
        result[from] = 1;
        stack.push_back(from);
      }
    }
    return result;
  }

  std::vector<const Node*> nodes_;
  std::unordered_map<const Node*, std::size_t> indexOf_;
  std::vector<std::vector<std::size_t>> edges_;
};

}  // namespace

template <class Tr>
std::unique_ptr<MemoPlan> buildMemoPlan(const typename Tr::Node* head) {
  return Analysis<Tr>(head).plan();
}

template std::unique_ptr<MemoPlan> buildMemoPlan<NarrowTraits>(const NarrowTraits::Node*);
template std::unique_ptr<MemoPlan> buildMemoPlan<WideTraits>(const WideTraits::Node*);

}  // namespace regex_internal
