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
#define REGEX_DEFINE_NODE_CLASSES(Kind, Impl)                                                   \
  class NFA##Kind##Node : public regex_internal::NarrowNode<regex_internal::Impl<regex_internal::N>> { \
   public:                                                                                    \
    using NarrowNode::NarrowNode;                                                             \
  };                                                                                          \
  class NFA##Kind##UNode : public regex_internal::WideNode<regex_internal::Impl<regex_internal::W>> { \
   public:                                                                                    \
    using WideNode::WideNode;                                                                 \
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
