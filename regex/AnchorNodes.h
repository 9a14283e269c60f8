// Anchors, boundaries, look-around and back-references: the nodes that test
// the text around a position without consuming it (start and end of line
// and of input, word boundaries, "\G", look-ahead and look-behind), and the
// back-reference, which repeats the text of a capturing group.
//
// Costs and limits. These nodes are where memoization stops (Memo.h): a
// failure after a back-reference or a "\G" is no fact about the state of a
// memo point before it (the group records it reads depend on the path taken
// to the point; a search resets the previous match end after its first
// try), nor is one after a look-ahead that holds a capturing group, which
// may succeed and leave its records when the match after it fails. A
// pattern with such a node keeps the work bound of visit (MatcherBase.h,
// kMatchVisitLimit): plain backtracking is exponential in the worst case,
// so a back-reference after a repetition, say, can reach that bound and
// answer "no match" with exhausted() set. A look-ahead runs its body as a
// sub-graph of its own, one level deeper in the recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>

#include "regex/NodeModel.h"

namespace regex_internal {

inline bool isLineTerminator(std::uint32_t code) { return code == '\r' || code == '\n'; }

template <class Tr>
class StartOfLineNodeImpl : public NodeImpl<Tr> {
 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index == 0 || isLineTerminator(Tr::code(text[index - 1]))) {
      return this->goOn(text, m, index, depth);
    }
    return -1;
  }
};

template <class Tr>
class EndOfLineNodeImpl : public NodeImpl<Tr> {
 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index >= lengthOf(text) || isLineTerminator(Tr::code(text[index]))) {
      return this->goOn(text, m, index, depth);
    }
    return -1;
  }
};

template <class Tr>
class StartOfInputNodeImpl : public NodeImpl<Tr> {
 public:
  bool isStartOfInputNode() const override { return true; }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index == 0) return this->goOn(text, m, index, depth);
    return -1;
  }
};

template <class Tr>
class EndOfInputNodeImpl : public NodeImpl<Tr> {
 public:
  explicit EndOfInputNodeImpl(bool allowTerminator) : term(allowTerminator) {}
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(term=%s)\n", term ? "true" : "false");
    return this->next;
  }

  bool term;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int length = lengthOf(text);
    bool passes = index == length;
    if (!passes && term) {
      if (index == length - 1 && isLineTerminator(Tr::code(text[length - 1]))) passes = true;
      if (index == length - 2 && text[length - 2] == '\r' && text[length - 1] == '\n') passes = true;
    }
    if (passes) return this->goOn(text, m, index, depth);
    return -1;
  }
};

// Word characters of the boundary test: ASCII letters only. A position
// outside the text, before the first or after the last character, counts as
// a non-word character, at the text end as at index 0.
inline bool isBoundaryWordChar(std::uint32_t code) {
  return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
}

template <class Tr>
class WordBoundaryNodeImpl : public NodeImpl<Tr> {
 public:
  explicit WordBoundaryNodeImpl(bool positive) : pos(positive) {}
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(pos=%s)\n", pos ? "true" : "false");
    return this->next;
  }

  bool pos;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const bool before = index > 0 && isBoundaryWordChar(Tr::code(text[index - 1]));
    const bool at = index < lengthOf(text) && isBoundaryWordChar(Tr::code(text[index]));
    if ((before != at) == pos) return this->goOn(text, m, index, depth);
    return -1;
  }
};

template <class Tr>
class EndOfMatchNodeImpl : public NodeImpl<Tr> {
 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index == m->lastMatchEnd()) return this->goOn(text, m, index, depth);
    return -1;
  }
};

template <class Tr>
class LookAheadNodeImpl : public NodeImpl<Tr> {
 public:
  LookAheadNodeImpl(NodeOf<Tr>* body, bool positive) : pos(positive), inner(body) {}
  void findAllNodes(std::map<NodeOf<Tr>*, bool>& found) override {
    if (inner != nullptr) inner->findAllNodes(found);
    NodeImpl<Tr>::findAllNodes(found);
  }
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(pos=%s)\n", pos ? "true" : "false");
    if (inner != nullptr) inner->print(indent + 1);
    return this->next;
  }

  bool pos;
  NodeOf<Tr>* inner;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const bool matched = visit<Tr>(inner, text, m, index, depth + 1) >= 0;
    if (matched) m->noteRecordsLeft();
    if (matched == pos) return this->goOn(text, m, index, depth);
    return -1;
  }
};

template <class Tr>
class LookBehindNodeImpl : public NodeImpl<Tr> {
 public:
  static constexpr bool kOwnsMemory = true;
  LookBehindNodeImpl(const StringOf<Tr>& s, bool positive) : pos(positive), str(s) {}
  // The node of an inline flag group (empty text, positive) always passes.
  const NodeOf<Tr>* leadingCharTest(int depth) const override {
    return pos && str.empty() ? this->passLeadingCharTest(depth) : nullptr;
  }
  const NodeOf<Tr>* transparentNext() const override { return pos && str.empty() ? this->next : nullptr; }
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(str=%s, pos=%s)\n", str.c_str(), pos ? "true" : "false");
    return this->next;
  }

  bool pos;
  StringOf<Tr> str;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int length = lengthOf(str);
    const bool found =
        length <= index && str.compare(0, str.size(), text, index - length, str.size()) == 0;
    if (found == pos) return this->goOn(text, m, index, depth);
    return -1;
  }
};

// Repeats the text of capturing group gi. A number that names no capturing
// group of the pattern is a group that is never set: it matches the empty
// text, as a group that took no part in the match does.
template <class Tr>
class ReferenceNodeImpl : public NodeImpl<Tr> {
 public:
  explicit ReferenceNodeImpl(int groupIndex) : gi(groupIndex) {}
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(gi=%d)\n", gi);
    return this->next;
  }

  int gi;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (gi <= 0 || gi >= m->capturingCount()) return this->goOn(text, m, index, depth);
    const int start = m->groupStartRecord(gi);
    const int end = m->groupEndRecord(gi);
    if (start < 0 || end < start || end == start) return this->goOn(text, m, index, depth);
    const int length = end - start;
    if (length > lengthOf(text) - index) return -1;
    // Most repetitions differ at once: the first character is compared here,
    // the rest through the library.
    const CharOf<Tr>* data = text.data();
    if (data[index] != data[start]) return -1;
    using Traits = typename StringOf<Tr>::traits_type;
    const auto rest = static_cast<std::size_t>(length - 1);
    if (Traits::compare(data + index + 1, data + start + 1, rest) != 0) return -1;
    return this->goOn(text, m, index + length, depth);
  }
};

}  // namespace regex_internal
