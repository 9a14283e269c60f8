// The node classes of both twins: every node family's templates
// (FrameNodes.h, AnchorNodes.h, QuantifierNodes.h, GroupNodes.h, on the
// node model of NodeModel.h) made into the concrete narrow classes
// NFA<kind>Node and wide classes NFA<kind>UNode, one pair per entry of the
// kind list. A source that builds or names concrete node classes includes
// this header; one that only reads a family's templates includes that
// family's header.
#pragma once

#include <string>

#include "regex/AnchorNodes.h"
#include "regex/FrameNodes.h"
#include "regex/GroupNodes.h"
#include "regex/NodeModel.h"
#include "regex/QuantifierNodes.h"

namespace regex_internal {

template <class Impl>
class NarrowNode : public Impl {
 public:
  using Impl::Impl;
  int match(const std::string& text, Matcher* matcher, int index, int depth) override {
    return this->step(text, matcher, index, depth);
  }
  NFANode* printOwn(int indent) override { return this->describe(indent); }
};

template <class Impl>
class WideNode : public Impl {
 public:
  using Impl::Impl;
  int match(const std::wstring& text, UMatcher* matcher, int index) override {
    return this->step(text, matcher, index, 0);
  }
};

using N = NarrowTraits;
using W = WideTraits;

}  // namespace regex_internal

// The node classes of both twins, one pair per entry of the kind list
// (NodeModel.h). None is final: a class may derive from any of them.
#define REGEX_DEFINE_NODE_CLASSES(Kind, Impl)                                                    \
  class NFA##Kind##Node                                                                          \
      : public regex_internal::NarrowNode<regex_internal::Impl<regex_internal::N>> {             \
   public:                                                                                       \
    using NarrowNode::NarrowNode;                                                                \
    regex_internal::NodeKind kind() const override { return regex_internal::NodeKind::k##Kind; } \
  };                                                                                             \
  class NFA##Kind##UNode                                                                         \
      : public regex_internal::WideNode<regex_internal::Impl<regex_internal::W>> {               \
   public:                                                                                       \
    using WideNode::WideNode;                                                                    \
    regex_internal::NodeKind kind() const override { return regex_internal::NodeKind::k##Kind; } \
  };
// The abstract base of a family of kinds: the implementation alone, no match.
#define REGEX_DEFINE_BASE_NODE_CLASSES(Kind, Impl)                            \
  class NFA##Kind##Node : public regex_internal::Impl<regex_internal::N> {    \
   public:                                                                    \
    using Impl::Impl;                                                         \
  };                                                                          \
  class NFA##Kind##UNode : public regex_internal::Impl<regex_internal::W> {   \
   public:                                                                    \
    using Impl::Impl;                                                         \
  };
REGEX_NODE_KINDS(REGEX_DEFINE_NODE_CLASSES, REGEX_DEFINE_BASE_NODE_CLASSES)
#undef REGEX_DEFINE_NODE_CLASSES
#undef REGEX_DEFINE_BASE_NODE_CLASSES

namespace regex_internal {

// The repetition of an atom (greedy, lazy or possessive) that `node` is, or
// null.
template <class Tr>
const typename NodeKinds<Tr>::QuantifierNode* repetitionAt(const typename Tr::Node* node) {
  switch (node->kind()) {
    case NodeKind::kGreedyQuantifier:
    case NodeKind::kLazyQuantifier:
    case NodeKind::kPossessiveQuantifier:
      return static_cast<const typename NodeKinds<Tr>::QuantifierNode*>(node);
    default:
      return nullptr;
  }
}

// The group loop whose prologue `node` is, or null.
template <class Tr>
const typename NodeKinds<Tr>::GroupLoopNode* groupLoopEnteredBy(const typename Tr::Node* node) {
  if (node == nullptr || node->kind() != NodeKind::kGroupLoopPrologue || node->next == nullptr ||
      node->next->kind() != NodeKind::kGroupLoop) {
    return nullptr;
  }
  return static_cast<const typename NodeKinds<Tr>::GroupLoopNode*>(node->next);
}

}  // namespace regex_internal
