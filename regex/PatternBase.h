// Compiled pattern: a pattern text turned into a graph of NFA nodes.
//
// compile() hands the text to a recursive-descent parser (Parser.cpp,
// ClassParser.cpp) that reads it once from left to right and builds the
// graph: a start node, the parsed sequence, an end node. Every node is
// built in the pattern's node storage, and the few that own memory (quote
// and look-behind texts, wide class members) are entered in its ownership
// chain as they are made, so a pattern frees its whole graph - cycles of
// group loops included - by freeing the storage after walking the chain,
// each owning node exactly once, and a compile that fails half-way leaves
// nothing behind. The pattern keeps one matcher of its own for its text
// operations (matches, findAll, split, replace), built when one of them is
// first used; matchers made by createMatcher share the graph, which never
// changes after compile.
//
// The analyses that matching reads of the graph - the memo plan (Memo.h)
// and the search plan (SearchPlan.h) - belong to the pattern too: each is
// built once, by the first operation of any of the pattern's matchers that
// needs it, and every matcher only points at it, so a new matcher per line
// costs its records and nothing of the graph's analysis. A pattern from the
// shared cache may be used on several threads at once; the first build to
// finish is kept and the others are dropped (OnceBuilt), so nothing is
// locked.
//
// Syntax errors are reported on standard error; one error inside nested
// groups is reported again by every enclosing level, so the reports of one
// compile are capped at kMaxReportsPerCompile: a deeply nested faulty text
// cannot flood standard error with copies of itself.
//
// Costs: compile is one pass over the text, which also finds the literal
// prefix; nodes, their ownership records and the internal matcher are
// bumped from the node storage, whose first block is part of the pattern
// object, so a short pattern costs the pattern object and nothing else;
// the parser's recursion follows the nesting of groups, alternatives, bracket
// expressions and included named patterns, and a text nested deeper than the
// stack allows is reported as a syntax error instead of overflowing it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "regex/Memo.h"
#include "regex/NodeArena.h"
#include "regex/RegexTraits.h"
#include "regex/SearchPlan.h"

namespace regex_internal {

template <class Tr>
class MatcherBase;

// Most syntax-error reports one compile writes; enough for every report of
// an error nested thirty groups deep.
constexpr int kMaxReportsPerCompile = 64;

// An analysis of a compiled pattern's graph, built by the first caller that
// needs it and kept for the pattern's life. The graph never changes after
// compile, so every build gives the same analysis. Callers on several
// threads (a pattern from the shared cache) may each build one: the first
// to finish publishes its own, the others drop theirs and take that one, so
// every caller sees one complete analysis and nothing is locked.
template <class T>
class OnceBuilt {
 public:
  OnceBuilt() = default;
  OnceBuilt(const OnceBuilt&) = delete;
  OnceBuilt& operator=(const OnceBuilt&) = delete;
  ~OnceBuilt() { delete built_.load(std::memory_order_acquire); }

  // The analysis, built by build() (a std::unique_ptr<T>) when there is none.
  template <class Build>
  const T& get(Build build) const {
    if (const T* built = built_.load(std::memory_order_acquire)) return *built;
    std::unique_ptr<T> fresh = build();
    T* expected = nullptr;
    if (built_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      return *fresh.release();
    }
    return *expected;
  }

 private:
  mutable std::atomic<T*> built_{nullptr};
};

template <class Tr>
class PatternBase {
 public:
  using Char = typename Tr::Char;
  using String = typename Tr::String;
  using Node = typename Tr::Node;
  using PatternT = typename Tr::Pattern;
  using MatcherT = typename Tr::Matcher;

  // Flags word bits.
  static constexpr unsigned long IgnoreCase = 1;  // letters compare without case; inline "i"
  static constexpr unsigned long Literal = 2;     // the whole text is one literal
  static constexpr unsigned long DotAll = 4;      // "." matches every character; inline "s"
  static constexpr unsigned long MultiLine = 8;   // "^" and "$" at line starts and ends; inline "m"
  static constexpr unsigned long UnixLines = 16;  // "." excludes only the line feed; inline "d"

  // The compiled pattern, owned by the caller, or null after a syntax error
  // (reported on standard error).
  static PatternT* compile(const String& pattern, unsigned long flags);
  // One-shot whole-text match; false when the pattern does not compile.
  static bool matches(const String& pattern, const String& str, unsigned long flags);

  static std::vector<String> findAll(const String& pattern, const String& str, unsigned long flags);
  static std::vector<String> split(const String& pattern, const String& str, bool keepEmpty,
                                   std::int64_t limit, unsigned long flags);
  static String replace(const String& pattern, const String& str, const String& replacementText,
                        unsigned long flags);
  // The n-th match (from 0) and its start index, or the empty text and -1.
  static std::pair<String, int> findNthMatch(const String& pattern, const String& str, int matchNum,
                                             unsigned long flags);
  // True when the last of the one-shot operations above (matches, findAll,
  // split, replace, findNthMatch) that the calling thread ran in this twin
  // ended at the work bound or the stack budget: its result holds only the
  // matches found before that, as exhausted() tells of a pattern's own
  // operations.
  static bool oneShotExhausted();
  // Pattern owned by the process-wide cache, keyed by the text alone; a text
  // that failed to compile is remembered as null.
  static PatternT* compileCached(const String& pattern, unsigned long flags);
  static void clearCache();
  // Registers a pattern that other patterns include as "{name}". Refused
  // (false) when the text does not compile or when it would make the name
  // include itself, directly or through other names.
  static bool registerNamedPattern(const String& name, const String& pattern, unsigned long flags);
  static void clearNamedPatterns();

  PatternBase(const PatternBase&) = delete;
  PatternBase& operator=(const PatternBase&) = delete;
  ~PatternBase();

  // A matcher over str; the caller owns it and deletes it before the pattern.
  MatcherT* createMatcher(const String& str);
  bool matches(const String& str);
  // The finds of each of these calls share one work bound (MatcherBase.h),
  // however many matches it finds.
  std::vector<String> findAll(const String& str);
  std::vector<String> split(const String& str, bool keepEmpty, std::int64_t limit);
  String replace(const String& str, const String& replacementText);
  // True when the last of this pattern's own text operations (matches,
  // findAll, split, replace) ended at the work bound or the stack budget
  // (the matcher's exhausted()): its "no match" says nothing about the
  // text, and the results of findAll, split and replace hold only the
  // matches found before the limit.
  bool exhausted() const;

  unsigned long flags() const { return flags_; }
  String patternText() const { return String(text_); }
  // Makes the pattern the owner of a node and returns it: a node made by
  // new elsewhere is deleted with the pattern; a node the pattern built
  // itself is already owned. A node entered twice is still deleted once.
  Node* registerNode(Node* node);
  // Builds a node of class T in the pattern's node storage and enters it in
  // the ownership chain.
  // Only nodes that own memory (NodeImpl::kOwnsMemory) are entered in the
  // chain: the others need no destructor run, and the storage frees them.
  template <class T, class... Args>
  T* makeNode(Args&&... args) {
    T* node = new (nodeStorage_.allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    if constexpr (T::kOwnsMemory) {
      newestNode_ = new (nodeStorage_.allocate(sizeof(OwnedNode), alignof(OwnedNode))) OwnedNode{newestNode_, node};
    }
    if constexpr (T::kPrepares) {
      newestToPrepare_ =
          new (nodeStorage_.allocate(sizeof(OwnedNode), alignof(OwnedNode))) OwnedNode{newestToPrepare_, node};
    }
    return node;
  }

 protected:
  explicit PatternBase(const String& pattern);

  Node* head() const { return head_; }

 private:
  friend class MatcherBase<Tr>;

  // Parser (Parser.cpp).
  Node* parse(bool inParen, bool inOr, Node** end, int orGroupIndex, bool orNoGroupHead);
  // What one parse level reads: the whole pattern or an included named
  // pattern, the second branch of an alternation, a group, a look-ahead
  // body or an atomic group's body.
  enum class LevelKind { kTop, kBranch, kGroup, kLookAhead, kAtomic };
  // The state of one parse level: its kind, its group number, the chain
  // built so far and the flags word it began with.
  struct Level {
    LevelKind kind = LevelKind::kTop;
    int number = 0;
    bool positive = true;  // a look-ahead's polarity
    bool inParen = false;
    bool orNoGroupHead = false;
    Node* first = nullptr;
    Node* last = nullptr;
    unsigned long savedFlags = 0;
  };
  // Reads "(" ... up to the group's body: false when the group is complete
  // already (a look-behind, an inline flag group without a body, an error),
  // with its node, or null, in `done`.
  bool openGroup(Level& level, Node** end, Node** done);
  bool readInlineFlags(Level& level, Node** end, Node** done);
  Node* anchorAtom(Char c);
  Node* dotAtom();
  Node* bracketAtom();
  Node* charAtom(Char c);
  void appendGroup(Level& level);
  // ")": true when the level ends, with its result in `result`.
  bool closeLevel(Level& level, Node** end, Node** result);
  void appendNamedPattern(Level& level);
  void appendAlternative(Level& level);
  Node* finishLevel(Level& level, Node** end);
  bool isPlainChar(Char c) const;
  // True for the characters the sequence loop reads as anything but a
  // literal: a literal is every other character.
  static bool isMetaChar(Char c) { return (syntaxOf(c) & kMeta) != 0; }
  static bool isQuantifierStart(Char c) { return (syntaxOf(c) & kQuantifierStart) != 0; }
  // What a pattern character is to the parser, as bits: every
  // metacharacter is below 128, so a table of the byte values says it.
  static constexpr unsigned char kMeta = 1;
  static constexpr unsigned char kQuantifierStart = 2;
  static unsigned char syntaxOf(Char c) {
    const std::uint32_t code = Tr::code(c);
    return code < kSyntaxTableSize ? kSyntax[code] : 0;
  }
  static constexpr std::uint32_t kSyntaxTableSize = 128;
  struct SyntaxTable {
    unsigned char bits[kSyntaxTableSize] = {};
    constexpr SyntaxTable() {
      const char meta[] = "^$.[\\(){|*+?]}";
      const char quantifierStarts[] = "*+?{";
      for (std::size_t i = 0; i + 1 < sizeof meta; ++i)
        bits[static_cast<unsigned char>(meta[i])] |= kMeta;
      for (std::size_t i = 0; i + 1 < sizeof quantifierStarts; ++i) {
        bits[static_cast<unsigned char>(quantifierStarts[i])] |= kQuantifierStart;
      }
    }
    constexpr unsigned char operator[](std::uint32_t code) const { return bits[code]; }
  };
  static constexpr SyntaxTable kSyntax{};
  void appendLiteralRun(Level& level, bool tracksPrefix);
  void raiseError();
  Node* quantify(Node* atom);
  Node* quantifyGroup(Node* first, Node* tail, int groupIndex);
  bool readQuantifier(int& min, int& max, int& kind);
  bool parseBraceQuantifier(int& min, int& max);
  bool parseDecimal(int from, int to, int& value);
  Node* parseQuote();
  Node* parseBehind(bool positive, Node** end);
  Node* parseBackref();
  Node* parseNamedPatternRef(Node** end);
  Node* escapeAtom();
  Node* classAtom(const String& members, bool inverted);

  // Escapes and character classes (ClassParser.cpp).
  // The members of the escape at the parse index (after the backslash):
  // a shared table's text, or `scratch` holding a single character.
  const String& parseEscape(bool& inverted, bool& quote, String& scratch);
  String parseOctal();
  String parseHex();
  const String& parseNamedClass();
  String parseClass();
  // The steps of the class parser's body, each adding to the set so far.
  void addClassMember(String& set, Char c);
  void classIntersectionStep(String& set);
  void classEscapeStep(String& set);
  void classRangeStep(String& set, Char first);
  const String* classEscape(bool& inverted, String& scratch);
  String classRange(Char first, Char last);
  String classNegate(String members);
  String classUnion(String first, String second);
  String classIntersect(String first, String second);

  // The calling thread's answer to oneShotExhausted.
  static bool& oneShotExhaustedFlag();
  // A one-shot operation: compiles `pattern`, applies `operation` to the
  // compiled pattern and notes for oneShotExhausted whether that reached a
  // limit (the internal matcher's exhausted()); `none` when the pattern does
  // not compile.
  template <class Result, class Operation>
  static Result runOneShot(const String& pattern, unsigned long flags, Result none,
                           Operation operation) {
    oneShotExhaustedFlag() = false;
    PatternT* compiled = compile(pattern, flags);
    if (compiled == nullptr) return none;
    Result result = operation(*compiled);
    oneShotExhaustedFlag() = compiled->exhausted();
    delete compiled;
    return result;
  }

  // The analyses of the graph that every matcher of the pattern shares
  // (MatcherBase.h): the memo plan, for the first match operation that
  // memoizes, and the search plan, for the first find. Each is built once.
  const MemoPlan& memoPlan() const;
  const SearchPlan<Tr>& searchPlan() const;

  Node* link(Node* last, Node* node);
  std::basic_string_view<Char> keepPrefix();
  // The internal matcher over str, built on first use.
  MatcherT* internalMatcher(const String& str);
  bool atEnd() const { return parseIndex_ >= static_cast<int>(pattern_.size()); }
  // True when the character at the parse index may begin a quantifier; most
  // atoms are followed by none, and are passed on without reading further.
  bool startsQuantifier() const {
    return !atEnd() && isQuantifierStart(pattern_[static_cast<std::size_t>(parseIndex_)]);
  }

  // Ownership record of a node built in the node storage; the records form a
  // chain from the newest node back to the first, so that each node is
  // destroyed exactly once whatever the graph's shape.
  struct OwnedNode {
    OwnedNode* previous;
    Node* node;
  };

  // Storage of the nodes the compiler builds, of their ownership records and
  // of the internal matcher: the pattern's own block, then a few growing
  // heap blocks, instead of allocations per node. Declared first, so that it
  // outlives what it holds.
  NodeArena nodeStorage_;
  OwnedNode* newestNode_ = nullptr;
  // The same kind of chain through the nodes that prepare themselves once
  // the graph is complete (NodeImpl::kPrepares); the records own nothing.
  OwnedNode* newestToPrepare_ = nullptr;
  // Nodes made by new elsewhere and handed over through registerNode.
  std::vector<Node*> adoptedNodes_;
  // The internal matcher, built in the node storage by the first operation
  // that needs it; null until then.
  MatcherT* matcher_;
  Node* head_;
  // The pattern text, kept in the node storage. The parser reads `pattern_`,
  // which is this text, or the text of a named pattern while it is included.
  std::basic_string_view<Char> text_;
  std::basic_string_view<Char> pattern_;
  bool error_;
  // A node reads records that the path to it wrote (a back-reference, "\G"):
  // whether the rest of a match fails may then depend on where it began.
  bool readsRecords_ = false;
  // The pattern has a sub-graph that runs by itself and may leave records
  // behind after the match around it failed (a look-ahead, an atomic group).
  bool subGraphWrites_ = false;
  int parseIndex_;
  int groupCount_;
  int nonGroupCount_;
  unsigned long flags_;

  // The single-character node that the first character of every match must
  // pass (see NFANode::leadingCharTest), or null; found once the graph is
  // complete, so that a whole-text match can refuse a text at once.
  const Node* leadingTest_ = nullptr;
  // The bytes the leading test accepts, one bit each.
  std::uint64_t leadingBytes_[kBitmapWords] = {};
  // The exact characters every whole-text match begins with (see
  // keepPrefix), a part of text_; empty when the graph starts otherwise.
  std::basic_string_view<Char> prefix_;
  // The node after the prefix's char nodes, where a whole-text match whose
  // text begins with the prefix goes on; null without a prefix.
  const Node* afterPrefix_ = nullptr;
  // While the top level is parsed: the last of the plain, unquantified
  // char nodes that open it and how many they are; the run ends at the
  // first other atom, and an alternative at the top level drops it.
  const Node* prefixLast_ = nullptr;
  std::uint32_t prefixLength_ = 0;
  // Syntax-error reports written by this compile.
  int reports_ = 0;
  bool prefixOpen_ = true;
  // A character that every match contains after the literal prefix: the
  // last plain, unquantified char node of the top-level sequence (an
  // alternative at the top level drops it). A text without it from the
  // search index on cannot match; a whole-text match and a find refuse it
  // without running the graph (MatcherBase::requiredAbsent). Not kept for a
  // pattern with a look-ahead or an atomic group: a failed try there may
  // leave the records its sub-graph wrote, which a refusal would not.
  bool hasRequired_ = false;
  bool requiredOpen_ = true;
  Char required_ = 0;

  // Names of the named patterns being included at this moment, outermost
  // first: a name met again while it is being included is a cycle.
  std::vector<String> includeStack_;

  // Built on first need (memoPlan, searchPlan), never per matcher.
  OnceBuilt<MemoPlan> memoPlan_;
  OnceBuilt<SearchPlan<Tr>> searchPlan_;
};

}  // namespace regex_internal
