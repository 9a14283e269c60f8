// Compiled pattern: compile, the one-shot match, node ownership and the
// syntax-error report.
//
// compile() either wraps the whole text in one quote node (Literal) or runs
// the parser, then frames the graph with a start node (which records group
// 0's start and, when finding, moves the start along the text) and an end
// node (which records group 0's end and, for a whole-text match, insists on
// the text end). Every node is owned through the ownership chain;
// destroying the pattern destroys exactly the nodes built or registered,
// each once, whatever the graph's shape.
//
// The syntax-error report (pattern line, caret line, message) is formatted
// here and written to the standard error descriptor in one piece, after
// flushing the stdio stream. Narrow reports are written as their bytes and
// wide reports as UTF-8, so neither depends on the orientation (byte or wide)
// that the stderr stream may have taken from earlier output, and neither is
// lost when both kinds meet.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "regex/NFANode.h"
#include "regex/Pattern.h"
#include "regex/UPattern.h"

namespace regex_internal {

namespace {

// Characters after which the report suspects an unescaped metacharacter.
bool isReportedMeta(std::uint32_t code) {
  return code == ')' || code == '*' || code == '+' || code == '?' || code == ']' || code == '}';
}

void appendText(std::string& out, std::string_view text) { out += text; }

// Largest Unicode code point; values above it and the surrogate range have
// no UTF-8 form and are written as '?'.
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
constexpr std::uint32_t kSurrogateFirst = 0xD800;
constexpr std::uint32_t kSurrogateLast = 0xDFFF;

void appendText(std::string& out, std::wstring_view text) {
  for (wchar_t wc : text) {
    const auto c = static_cast<std::uint32_t>(wc);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c > kMaxCodePoint || (c >= kSurrogateFirst && c <= kSurrogateLast)) {
      out.push_back('?');
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

void writeToStandardError(const std::string& report) {
  std::fflush(stderr);
  std::size_t written = 0;
  while (written < report.size()) {
    const ssize_t n = ::write(STDERR_FILENO, report.data() + written, report.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

// A copy of text in the node storage, which lives as long as the pattern.
template <class String>
std::basic_string_view<typename String::value_type> keepText(NodeArena& storage, const String& text) {
  using Char = typename String::value_type;
  auto* copy = static_cast<Char*>(storage.allocate(text.size() * sizeof(Char), alignof(Char)));
  text.copy(copy, text.size());
  return {copy, text.size()};
}

}  // namespace

template <class Tr>
PatternBase<Tr>::PatternBase(const String& pattern)
    : matcher_(nullptr),
      head_(nullptr),
      text_(keepText(nodeStorage_, pattern)),
      pattern_(text_),
      error_(false),
      parseIndex_(0),
      groupCount_(0),
      nonGroupCount_(0),
      flags_(0) {}

template <class Tr>
PatternBase<Tr>::~PatternBase() {
  // The matcher and the nodes built in the node storage that own memory are
  // destroyed in place (the storage frees the memory they lie in; the other
  // nodes hold nothing to release); nodes registered from elsewhere were
  // made by new.
  if (matcher_ != nullptr) matcher_->~MatcherT();
  for (OwnedNode* owned = newestNode_; owned != nullptr; owned = owned->previous) owned->node->~Node();
  for (Node* node : adoptedNodes_) delete node;
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::registerNode(Node* node) {
  if (node == nullptr || nodeStorage_.owns(node)) return node;
  for (Node* adopted : adoptedNodes_) {
    if (adopted == node) return node;
  }
  adoptedNodes_.push_back(node);
  return node;
}

template <class Tr>
typename PatternBase<Tr>::PatternT* PatternBase<Tr>::compile(const String& pattern, unsigned long flags) {
  auto* compiled = new PatternT(pattern);
  PatternBase<Tr>& p = *compiled;
  p.flags_ = flags;
  if ((flags & PatternT::Literal) != 0) {
    p.head_ = p.makeNode<typename NodeKinds<Tr>::StartNode>();
    if ((flags & PatternT::IgnoreCase) != 0) {
      p.head_->next = p.makeNode<typename NodeKinds<Tr>::CIQuoteNode>(pattern);
    } else {
      p.head_->next = p.makeNode<typename NodeKinds<Tr>::QuoteNode>(pattern);
    }
    p.head_->next->next = p.makeNode<typename NodeKinds<Tr>::EndNode>();
    p.groupCount_ = 1;
  } else {
    Node* last = nullptr;
    Node* first = p.parse(false, false, &last, 0, false);
    if (first == nullptr || last == nullptr || p.error_) {
      delete compiled;
      return nullptr;
    }
    if (first->isStartOfInputNode()) {
      p.head_ = first;
    } else {
      p.head_ = p.makeNode<typename NodeKinds<Tr>::StartNode>();
      p.head_->next = first;
    }
    last->next = p.makeNode<typename NodeKinds<Tr>::EndNode>();
  }
  // The graph is complete: every node may now keep what it reads of it.
  for (OwnedNode* entry = p.newestToPrepare_; entry != nullptr; entry = entry->previous) entry->node->prepare();
  p.leadingTest_ = leadingTestOf<Tr>(p.head_->next);
  if (p.leadingTest_ != nullptr) p.leadingTest_->acceptedBytes(p.leadingBytes_);
  p.prefix_ = p.keepPrefix();
  if (p.subGraphWrites_) p.hasRequired_ = false;
  return compiled;
}

// The literal prefix the parser found: the exact characters of the plain
// char nodes that open the top-level sequence (see prefixLast_). Each plain
// char node is the one pattern character it was read from, and any other
// atom closes the prefix, so they are the first characters of the kept
// pattern text. A whole-text match must begin with them, and a text that
// does not can be refused with the records exactly as the graph would leave
// them.
template <class Tr>
std::basic_string_view<typename Tr::Char> PatternBase<Tr>::keepPrefix() {
  if (prefixLength_ == 0) return {};
  afterPrefix_ = prefixLast_->next;
  return text_.substr(0, prefixLength_);
}

template <class Tr>
const MemoPlan& PatternBase<Tr>::memoPlan() const {
  return memoPlan_.get([this] { return buildMemoPlan<Tr>(head_); });
}

template <class Tr>
const SearchPlan<Tr>& PatternBase<Tr>::searchPlan() const {
  return searchPlan_.get([this] {
    return buildSearchPlan<Tr>(head_->next, !prefix_.empty(), leadingTest_, readsRecords_);
  });
}

// The internal matcher, built over str on first use: a pattern that only
// serves createMatcher (every tool line pattern) never builds it.
template <class Tr>
typename PatternBase<Tr>::MatcherT* PatternBase<Tr>::internalMatcher(const String& str) {
  if (matcher_ == nullptr) {
    void* room = nodeStorage_.allocate(sizeof(MatcherT), alignof(MatcherT));
    matcher_ = new (room) MatcherT(static_cast<PatternT*>(this), str);
  } else {
    matcher_->setText(str);
  }
  return matcher_;
}

template <class Tr>
bool PatternBase<Tr>::matches(const String& pattern, const String& str, unsigned long flags) {
  return runOneShot(pattern, flags, false,
                    [&](PatternT& compiled) { return compiled.matches(str); });
}

template <class Tr>
typename PatternBase<Tr>::MatcherT* PatternBase<Tr>::createMatcher(const String& str) {
  return new MatcherT(static_cast<PatternT*>(this), str);
}

template <class Tr>
bool PatternBase<Tr>::matches(const String& str) {
  return internalMatcher(str)->matches();
}

template <class Tr>
void PatternBase<Tr>::raiseError() {
  error_ = true;
  if (reports_ >= kMaxReportsPerCompile) return;
  ++reports_;
  const int index = parseIndex_;
  const bool hasLast = index >= 1 && index <= static_cast<int>(pattern_.size());
  const std::uint32_t last = hasLast ? Tr::code(pattern_[static_cast<std::size_t>(index - 1)]) : 0;
  std::string report;
  appendText(report, pattern_);
  report += '\n';
  // The caret stands under the last character read; like a "%*c" field the
  // padding is at least one blank.
  report.append(static_cast<std::size_t>(index - 1 > 1 ? index - 1 : 1), ' ');
  report += "^\n";
  report += isReportedMeta(last) ? "Syntax Error near here. Possible unescaped meta character.\n"
                                 : "Syntax Error near here. \n";
  writeToStandardError(report);
}

template class PatternBase<NarrowTraits>;
template class PatternBase<WideTraits>;

}  // namespace regex_internal

std::map<std::string, Pattern*> Pattern::compiledPatternCache;
std::map<std::string, std::pair<std::string, unsigned long>> Pattern::namedPatterns;
std::map<std::wstring, UPattern*> UPattern::compiledPatternCache;
std::map<std::wstring, std::pair<std::wstring, unsigned long>> UPattern::namedPatterns;

// Largest object the C library's allocator serves from its per-thread cache;
// a pattern object beyond it costs a slower allocation on every compile.
constexpr std::size_t kCachedAllocationBytes = 1024;
static_assert(sizeof(Pattern) <= kCachedAllocationBytes && sizeof(UPattern) <= kCachedAllocationBytes,
              "the node storage's own block must leave the pattern object within the cached sizes");

Pattern::Pattern(const std::string& pattern) : PatternBase(pattern) {}

UPattern::UPattern(const std::wstring& pattern) : PatternBase(pattern) {}
