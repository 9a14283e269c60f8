// Node model: the non-template parts of the two node base classes, the
// narrow debug dump's line helpers and the case-fold tables.
//
// The dump walks a chain of nodes in a loop (each node writes its own lines
// and names the node the dump goes on with), so a long pattern does not
// recurse once per node; only sub-graphs (quantified atoms, look-ahead
// bodies, alternatives) are printed by a nested call, one level per nesting.
#include "regex/NodeModel.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <map>
#include <typeinfo>

NFANode::~NFANode() = default;

void NFANode::findAllNodes(std::map<NFANode*, bool>& found) {
  if (found.count(this) != 0) return;
  found[this] = true;
  if (next != nullptr) next->findAllNodes(found);
}

void NFANode::print(int indent) {
  for (NFANode* node = this; node != nullptr; node = node->printOwn(indent)) {
  }
}

NFANode* NFANode::printOwn(int indent) {
  regex_internal::printIndent(indent);
  regex_internal::printTypeName(this);
  std::printf("\n");
  return next;
}

void NFANode::acceptedBytes(std::uint64_t bits[]) const {
  for (std::uint32_t code = 0; code < regex_internal::kByteRange; ++code) {
    if (acceptsChar(static_cast<char>(code))) regex_internal::setBit(bits, code);
  }
}

NFAUNode::~NFAUNode() = default;

void NFAUNode::acceptedBytes(std::uint64_t bits[]) const {
  for (std::uint32_t code = 0; code < regex_internal::kByteRange; ++code) {
    if (acceptsChar(static_cast<wchar_t>(code))) regex_internal::setBit(bits, code);
  }
}

void NFAUNode::findAllNodes(std::map<NFAUNode*, bool>& found) {
  if (found.count(this) != 0) return;
  found[this] = true;
  if (next != nullptr) next->findAllNodes(found);
}

namespace regex_internal {

// Spaces per indent level of the debug dump.
constexpr int kIndentWidth = 2;

void printIndent(int indent) { std::printf("%*c", kIndentWidth * indent, ' '); }

void printTypeName(const NFANode* node) { std::printf("%s", typeid(*node).name()); }

namespace {

struct FoldTables {
  FoldTables() {
    for (std::uint32_t c = 0; c < kByteRange; ++c) {
      narrow[c] = static_cast<char>(std::tolower(static_cast<int>(c)));
      wide[c] = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
  }
  char narrow[kByteRange];
  wchar_t wide[kByteRange];
};

const FoldTables& foldTables() {
  static const FoldTables tables;
  return tables;
}

}  // namespace

char foldNarrow(char c) { return foldTables().narrow[static_cast<unsigned char>(c)]; }

wchar_t foldWide(wchar_t c) {
  const auto code = static_cast<std::uint32_t>(c);
  if (code < kByteRange) return foldTables().wide[code];
  return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

}  // namespace regex_internal
