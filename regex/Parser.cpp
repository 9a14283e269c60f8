// Parser: recursive descent over sequences, building the node graph.
//
// One call of parse() reads one sequence - the whole pattern, a group body,
// the second branch of an alternation or an included named pattern - and
// returns the chain's first node, storing its last node through `end`.
// Groups, further alternatives and included patterns are read by nested
// calls, so the recursion depth is the nesting of groups plus one level per
// "|" of a sequence plus the nesting of inclusions; a pattern nested beyond
// the stack floor (MatcherBase.h) is reported as a syntax error.
//
// Alternation nests to the right: at "|" the first branch is closed with an
// accept node, the rest of the sequence is parsed as a branch, an or-node
// takes both as its branches and both closing nodes are joined to one accept
// node that leads on to what follows. Group numbers are handed out as the
// opening parentheses are read: capturing groups 1, 2, ... and
// non-capturing ones -1, -2, ...; the matcher keeps one record of each kind
// per number.
//
// After an error the parse winds down: a level returns null at the next
// character it reads, and a level whose nested group failed, or that ends
// inside a group, reports once more, so "(a" gives two reports and "((a"
// four. Named patterns that include each other are refused at the inclusion
// that closes the cycle.
#include <climits>

#include "regex/NFANode.h"
#include "regex/Pattern.h"
#include "regex/UPattern.h"

namespace regex_internal {

namespace {

// Quantifier kinds; their values are the group loop type codes.
constexpr int kGreedy = kLoopGreedy;
constexpr int kLazy = kLoopReluctant;
constexpr int kPossessive = kLoopPossessive;

template <class Char>
bool isDigit(Char c) {
  return c >= '0' && c <= '9';
}

template <class Char>
bool isNameStart(Char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

template <class Char>
bool isNameChar(Char c) {
  return isNameStart(c) || isDigit(c);
}

}  // namespace

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::link(Node* last, Node* node) {
  last->next = node;
  return node;
}

// Longest literal prefix kept: a tool line's leading label is a few words,
// and a longer prefix only refuses the same texts a little later.
constexpr std::size_t kLongestPrefix = 64;

// True for a pattern character that the parser turns into a plain char node
// (one compared exactly) when no flag says otherwise.
template <class Tr>
bool PatternBase<Tr>::isPlainChar(Char c) const {
  return (flags_ & PatternT::IgnoreCase) == 0 && !isMetaChar(c);
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::parse(bool inParen, bool inOr, Node** end,
                                                       int orGroupIndex, bool orNoGroupHead) {
  if (stackExhausted()) {
    raiseError();
    return nullptr;
  }
  Level level;
  level.savedFlags = flags_;
  level.inParen = inParen;
  level.orNoGroupHead = orNoGroupHead;
  if (inOr) {
    level.kind = LevelKind::kBranch;
    level.number = orGroupIndex;
    if (orNoGroupHead) {
      level.first = makeNode<typename NodeKinds<Tr>::SubStartNode>();
    } else {
      level.first = makeNode<typename NodeKinds<Tr>::GroupHeadNode>(level.number);
    }
  } else if (!inParen) {
    level.number = groupCount_++;
    level.first = makeNode<typename NodeKinds<Tr>::SubStartNode>();
  } else {
    Node* done = nullptr;
    if (!openGroup(level, end, &done)) return done;
  }

  level.last = level.first;
  // Only the pattern's own top level opens with the literal prefix.
  const bool tracksPrefix = level.kind == LevelKind::kTop && includeStack_.empty();
  while (!atEnd()) {
    const Char c = pattern_[parseIndex_++];
    if (error_) return nullptr;
    if (tracksPrefix) {
      if (c == '|') {
        prefixOpen_ = false;  // the graph now opens with an alternation
        prefixLength_ = 0;
        requiredOpen_ = false;  // and its branches need different characters
        hasRequired_ = false;
      } else if (prefixOpen_ && !isPlainChar(c)) {
        prefixOpen_ = false;
      }
    }
    Node* atom = nullptr;
    switch (c) {
      case '^':
      case '$': atom = anchorAtom(c); break;
      case '.': atom = dotAtom(); break;
      case '[': atom = bracketAtom(); break;
      case '\\':
        if (atEnd()) {
          raiseError();
          continue;
        }
        atom = escapeAtom();
        break;
      case '(': appendGroup(level); continue;
      case ')': {
        Node* result = nullptr;
        if (closeLevel(level, end, &result)) return result;
        continue;
      }
      case '{': appendNamedPattern(level); continue;
      case '|': appendAlternative(level); continue;
      case '*':
      case '+':
      case '?':
      case ']':
      case '}': raiseError(); continue;
      default:
        if ((flags_ & PatternT::IgnoreCase) == 0 && !startsQuantifier()) {
          appendLiteralRun(level, tracksPrefix);
          continue;
        }
        atom = charAtom(c);
        break;
    }
    if (atom == nullptr) continue;
    const bool quantified = startsQuantifier();
    // With the literal prefix still open, the atom is a plain char (every
    // other atom closed the prefix before it was read), and a quantified
    // one: appendLiteralRun took the others, with the prefix and required
    // character they make. A quantified char closes the prefix.
    if (tracksPrefix) prefixOpen_ = false;
    level.last = link(level.last, quantified ? quantify(atom) : atom);
  }
  return finishLevel(level, end);
}

// The group's kind and head after "(": a capturing group, "(?:", a
// look-ahead, an atomic group; a look-behind and the inline flags are read
// whole here or by readInlineFlags.
template <class Tr>
bool PatternBase<Tr>::openGroup(Level& level, Node** end, Node** done) {
  level.number = groupCount_++;
  if (atEnd() || pattern_[parseIndex_] != '?') {
    level.kind = LevelKind::kGroup;
    level.first = makeNode<typename NodeKinds<Tr>::GroupHeadNode>(level.number);
    return true;
  }
  ++parseIndex_;
  --groupCount_;
  const int length = static_cast<int>(pattern_.size());
  const Char modifier = atEnd() ? Char(0) : pattern_[parseIndex_];
  const Char after = parseIndex_ + 1 < length ? pattern_[parseIndex_ + 1] : Char(0);
  if (!atEnd() && modifier == ':') {
    ++parseIndex_;
    level.kind = LevelKind::kGroup;
    level.number = --nonGroupCount_;
    level.first = makeNode<typename NodeKinds<Tr>::GroupHeadNode>(level.number);
    return true;
  }
  if (!atEnd() && (modifier == '=' || modifier == '!')) {
    ++parseIndex_;
    level.kind = LevelKind::kLookAhead;
    level.positive = modifier == '=';
    subGraphWrites_ = true;
    level.first = makeNode<typename NodeKinds<Tr>::SubStartNode>();
    return true;
  }
  if (!atEnd() && modifier == '<' && (after == '=' || after == '!')) {
    parseIndex_ += 2;
    *done = parseBehind(after == '=', end);
    return false;
  }
  if (!atEnd() && modifier == '>') {
    ++parseIndex_;
    level.kind = LevelKind::kAtomic;
    subGraphWrites_ = true;
    level.first = makeNode<typename NodeKinds<Tr>::SubStartNode>();
    return true;
  }
  return readInlineFlags(level, end, done);
}

// Inline flags: "(?flags)" changes the rest of the enclosing sequence and
// yields an always-passing look-behind node; "(?flags:...)" changes only its
// own body, a non-capturing group.
template <class Tr>
bool PatternBase<Tr>::readInlineFlags(Level& level, Node** end, Node** done) {
  bool clearing = false;
  for (;;) {
    if (atEnd()) {
      raiseError();
      *done = nullptr;
      return false;
    }
    const Char c = pattern_[parseIndex_];
    unsigned long bit = 0;
    if (c == 'i') bit = PatternT::IgnoreCase;
    if (c == 'm') bit = PatternT::MultiLine;
    if (c == 's') bit = PatternT::DotAll;
    if (c == 'd') bit = PatternT::UnixLines;
    if (bit != 0) {
      ++parseIndex_;
      flags_ = clearing ? (flags_ & ~bit) : (flags_ | bit);
    } else if (c == '-' && !clearing) {
      ++parseIndex_;
      clearing = true;
    } else if (c == ':') {
      ++parseIndex_;
      level.kind = LevelKind::kGroup;
      level.number = --nonGroupCount_;
      level.first = makeNode<typename NodeKinds<Tr>::GroupHeadNode>(level.number);
      return true;
    } else if (c == ')') {
      ++parseIndex_;
      Node* node = makeNode<typename NodeKinds<Tr>::LookBehindNode>(String(), true);
      if (end != nullptr) *end = node;
      *done = node;
      return false;
    } else {
      raiseError();
      *done = nullptr;
      return false;
    }
  }
}

// "^" and "$": line anchors with the multi-line flag, else input anchors.
template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::anchorAtom(Char c) {
  const bool multiLine = (flags_ & PatternT::MultiLine) != 0;
  if (c == '^') {
    if (multiLine) return makeNode<typename NodeKinds<Tr>::StartOfLineNode>();
    return makeNode<typename NodeKinds<Tr>::StartOfInputNode>();
  }
  if (multiLine) return makeNode<typename NodeKinds<Tr>::EndOfLineNode>();
  return makeNode<typename NodeKinds<Tr>::EndOfInputNode>(false);
}

// ".": an inverted class; without the dot-all flag it refuses the line
// feed, and the carriage return too unless Unix lines are set.
template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::dotAtom() {
  auto* dot = makeNode<typename NodeKinds<Tr>::ClassNode>(true);
  if ((flags_ & PatternT::DotAll) == 0) {
    dot->insert('\n');
    if ((flags_ & PatternT::UnixLines) == 0) dot->insert('\r');
  }
  return dot;
}

// "[...]": the class parser's member text as a class node, case-insensitive
// under the ignore-case flag.
template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::bracketAtom() {
  const String members = parseClass();
  if ((flags_ & PatternT::IgnoreCase) != 0) return makeNode<typename NodeKinds<Tr>::CIClassNode>(members, false);
  return makeNode<typename NodeKinds<Tr>::ClassNode>(members, false);
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::charAtom(Char c) {
  if ((flags_ & PatternT::IgnoreCase) != 0) return makeNode<typename NodeKinds<Tr>::CICharNode>(c);
  return makeNode<typename NodeKinds<Tr>::CharNode>(c);
}

// Most characters one literal run takes; a longer run goes on in the next.
constexpr int kLiteralRunMax = 256;

// A run of plain characters, none of them quantified, from the one just
// read: the char nodes they become, made in one piece of the node storage,
// with the literal prefix and required character noted as the sequence
// loop notes them one character at a time (a text's words are most of a
// tool line pattern, and the loop's dispatch per character was most of
// their cost). The character before a quantifier, or before "{", is left
// to the loop.
template <class Tr>
void PatternBase<Tr>::appendLiteralRun(Level& level, bool tracksPrefix) {
  using CharNode = typename NodeKinds<Tr>::CharNode;
  static_assert(!CharNode::kOwnsMemory && !CharNode::kPrepares,
                "char nodes need no ownership records");
  const Char* text = pattern_.data();
  const int length = static_cast<int>(pattern_.size());
  const int first = parseIndex_ - 1;
  const int limit = length - first > kLiteralRunMax ? first + kLiteralRunMax : length;
  int end = parseIndex_;
  while (end < limit && !isMetaChar(text[end]) &&
         !(end + 1 < length && isQuantifierStart(text[end + 1])))
    ++end;
  const int count = end - first;
  auto* nodes = static_cast<CharNode*>(
      nodeStorage_.allocate(sizeof(CharNode) * static_cast<std::size_t>(count), alignof(CharNode)));
  Node* last = level.last;
  for (int i = 0; i < count; ++i) {
    CharNode* node = new (nodes + i) CharNode(text[first + i]);
    last->next = node;
    last = node;
  }
  level.last = last;
  parseIndex_ = end;
  if (!tracksPrefix) return;
  // The prefix takes the run's first characters up to its longest; a
  // character it cannot take closes it and, as every later one, is a
  // required character.
  int taken = 0;
  if (prefixOpen_) {
    const int room = static_cast<int>(kLongestPrefix - prefixLength_);
    taken = count < room ? count : room;
    if (taken < count) prefixOpen_ = false;
    if (taken > 0) prefixLast_ = nodes + (taken - 1);
    prefixLength_ += static_cast<std::uint32_t>(taken);
  }
  if (requiredOpen_ && taken < count) {
    required_ = text[end - 1];
    hasRequired_ = true;
  }
}

// "(": the group's level parses it, quantifier included; its chain joins
// this level's.
template <class Tr>
void PatternBase<Tr>::appendGroup(Level& level) {
  Node* groupLast = nullptr;
  Node* group = parse(true, false, &groupLast, 0, false);
  if (group == nullptr) {
    raiseError();
    return;
  }
  if (group->isGroupHeadNode()) {
    // The group's own level found no quantifier here; reading again
    // only repeats the report of a malformed brace quantifier.
    const int saved = parseIndex_;
    int min = 0;
    int max = 0;
    int quantifierKind = kGreedy;
    if (readQuantifier(min, max, quantifierKind)) parseIndex_ = saved;
  }
  level.last->next = group;
  level.last = groupLast != nullptr ? groupLast : group;
}

// ")": ends a branch (the enclosing level reads the ")" again), a group
// (with its tail, and its loop when a quantifier follows), a look-ahead body
// or an atomic group's body. At the top level it is an error.
template <class Tr>
bool PatternBase<Tr>::closeLevel(Level& level, Node** end, Node** result) {
  switch (level.kind) {
    case LevelKind::kTop:
      raiseError();
      return false;
    case LevelKind::kBranch:
      --parseIndex_;
      level.last = link(level.last, makeNode<typename NodeKinds<Tr>::AcceptNode>());
      flags_ = level.savedFlags;
      if (end != nullptr) *end = level.last;
      *result = level.first;
      return true;
    case LevelKind::kGroup: {
      Node* tail = makeNode<typename NodeKinds<Tr>::GroupTailNode>(level.number);
      level.last = link(level.last, tail);
      Node* prologue = quantifyGroup(level.first, tail, level.number);
      if (prologue != nullptr) {
        level.first = prologue;
        level.last = prologue->next;
      }
      flags_ = level.savedFlags;
      if (end != nullptr) *end = level.last;
      *result = level.first;
      return true;
    }
    case LevelKind::kLookAhead: {
      link(level.last, makeNode<typename NodeKinds<Tr>::AcceptNode>());
      flags_ = level.savedFlags;
      Node* node = makeNode<typename NodeKinds<Tr>::LookAheadNode>(level.first, level.positive);
      if (end != nullptr) *end = node;
      *result = node;
      return true;
    }
    case LevelKind::kAtomic: {
      link(level.last, makeNode<typename NodeKinds<Tr>::AcceptNode>());
      flags_ = level.savedFlags;
      Node* node =
          makeNode<typename NodeKinds<Tr>::PossessiveQuantifierNode>(static_cast<PatternT*>(this), level.first, 1, 1);
      if (end != nullptr) *end = node;
      *result = node;
      return true;
    }
  }
  return false;
}

// "{name}": the named pattern's graph, parsed in place.
template <class Tr>
void PatternBase<Tr>::appendNamedPattern(Level& level) {
  Node* includedLast = nullptr;
  Node* included = parseNamedPatternRef(&includedLast);
  if (included != nullptr) {
    level.last->next = included;
    level.last = includedLast != nullptr ? includedLast : included;
  }
}

// "|": the chain so far becomes the first branch, closed by an accept node;
// the rest of the sequence is the second; both join at one accept node.
template <class Tr>
void PatternBase<Tr>::appendAlternative(Level& level) {
  Node* firstClose = link(level.last, makeNode<typename NodeKinds<Tr>::AcceptNode>());
  level.last = firstClose;
  // Every branch of a group records the group's start; elsewhere a
  // branch begins with a plain sub-start node.
  const bool noGroupHead = level.kind == LevelKind::kBranch ? level.orNoGroupHead : level.kind != LevelKind::kGroup;
  Node* branchLast = nullptr;
  Node* branch = parse(level.inParen, true, &branchLast, level.number, noGroupHead);
  if (branch == nullptr) return;
  level.first = makeNode<typename NodeKinds<Tr>::OrNode>(level.first, branch);
  Node* join = makeNode<typename NodeKinds<Tr>::AcceptNode>();
  firstClose->next = join;
  if (branchLast != nullptr) branchLast->next = join;
  level.last = join;
}

// The pattern text ended: inside a group the ")" is missing; a branch is
// closed with its accept node.
template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::finishLevel(Level& level, Node** end) {
  if (level.inParen) {
    raiseError();
  } else {
    if (level.kind == LevelKind::kBranch) level.last = link(level.last, makeNode<typename NodeKinds<Tr>::AcceptNode>());
    if (end != nullptr) *end = level.last;
  }
  flags_ = level.savedFlags;
  return error_ ? nullptr : level.first;
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::escapeAtom() {
  const Char c = pattern_[parseIndex_];
  if (c >= '1' && c <= '9') return parseBackref();
  if (c == 'A' || c == 'b' || c == 'B' || c == 'G' || c == 'Z' || c == 'z') ++parseIndex_;
  if (c == 'A') return makeNode<typename NodeKinds<Tr>::StartOfInputNode>();
  if (c == 'b') return makeNode<typename NodeKinds<Tr>::WordBoundaryNode>(true);
  if (c == 'B') return makeNode<typename NodeKinds<Tr>::WordBoundaryNode>(false);
  if (c == 'G') {
    readsRecords_ = true;
    return makeNode<typename NodeKinds<Tr>::EndOfMatchNode>();
  }
  if (c == 'Z') return makeNode<typename NodeKinds<Tr>::EndOfInputNode>(true);
  if (c == 'z') return makeNode<typename NodeKinds<Tr>::EndOfInputNode>(false);
  bool inverted = false;
  bool quote = false;
  String scratch;
  const String& members = parseEscape(inverted, quote, scratch);
  if (quote) return parseQuote();
  if (members.size() >= 2 || inverted) return classAtom(members, inverted);
  // A single escaped character stays case-sensitive under IgnoreCase.
  return makeNode<typename NodeKinds<Tr>::CharNode>(members.empty() ? Char(0) : members[0]);
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::classAtom(const String& members, bool inverted) {
  if ((flags_ & PatternT::IgnoreCase) != 0) {
    return makeNode<typename NodeKinds<Tr>::CIClassNode>(members, inverted);
  }
  return makeNode<typename NodeKinds<Tr>::ClassNode>(members, inverted);
}

template <class Tr>
bool PatternBase<Tr>::readQuantifier(int& min, int& max, int& kind) {
  if (atEnd()) return false;
  const Char c = pattern_[parseIndex_];
  if (c == '*' || c == '+' || c == '?') {
    ++parseIndex_;
    min = c == '+' ? 1 : 0;
    max = c == '?' ? 1 : kUnbounded;
  } else if (c == '{') {
    if (!parseBraceQuantifier(min, max)) return false;
  } else {
    return false;
  }
  kind = kGreedy;
  if (!atEnd() && pattern_[parseIndex_] == '+') {
    ++parseIndex_;
    kind = kPossessive;
  } else if (!atEnd() && pattern_[parseIndex_] == '?') {
    ++parseIndex_;
    kind = kLazy;
  }
  return true;
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::quantify(Node* atom) {
  int min = 0;
  int max = 0;
  int kind = kGreedy;
  if (!readQuantifier(min, max, kind)) return atom;
  auto* self = static_cast<PatternT*>(this);
  if (kind == kLazy) return makeNode<typename NodeKinds<Tr>::LazyQuantifierNode>(self, atom, min, max);
  if (kind == kPossessive) {
    return makeNode<typename NodeKinds<Tr>::PossessiveQuantifierNode>(self, atom, min, max);
  }
  return makeNode<typename NodeKinds<Tr>::GreedyQuantifierNode>(self, atom, min, max);
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::quantifyGroup(Node* first, Node* tail, int groupIndex) {
  int min = 0;
  int max = 0;
  int kind = kGreedy;
  if (!readQuantifier(min, max, kind)) return nullptr;
  Node* prologue = makeNode<typename NodeKinds<Tr>::GroupLoopPrologueNode>(groupIndex);
  Node* loop = makeNode<typename NodeKinds<Tr>::GroupLoopNode>(first, min, max, groupIndex, kind);
  prologue->next = loop;
  tail->next = loop;
  return prologue;
}

template <class Tr>
bool PatternBase<Tr>::parseBraceQuantifier(int& min, int& max) {
  min = 0;
  max = 0;
  const int length = static_cast<int>(pattern_.size());
  const int s = parseIndex_ + 1;
  int e = s;
  while (e < length && pattern_[e] != '}') ++e;
  int k = s;
  while (k < e && pattern_[k] != ',') ++k;
  if (e >= length) {
    raiseError();
    return false;
  }
  for (int i = s; i < e; ++i) {
    if (i == k || isDigit(pattern_[i])) continue;
    // Braces without a comma that hold a name are a named-pattern reference.
    if (k < e) raiseError();
    return false;
  }
  bool inRange = true;
  if (k != s && k == e - 1) {
    inRange = parseDecimal(s, k - 1, min);
    max = kUnbounded;
  } else if (k != s && k == e) {
    inRange = parseDecimal(s, e - 1, min);
    max = min;
  } else if (k != s) {
    inRange = parseDecimal(s, k - 1, min) && parseDecimal(k + 1, e - 1, max);
  } else if (e == s + 1) {
    max = kUnbounded;
  } else {
    inRange = parseDecimal(k + 1, e - 1, max);
  }
  if (!inRange) {
    // A bound beyond the largest int would otherwise wrap to another value.
    raiseError();
    return false;
  }
  parseIndex_ = e + 1;
  return true;
}

template <class Tr>
bool PatternBase<Tr>::parseDecimal(int from, int to, int& value) {
  long long result = 0;
  for (int i = from; i <= to; ++i) {
    result = result * 10 + static_cast<long long>(pattern_[i] - '0');
    if (result > INT_MAX) return false;
  }
  value = static_cast<int>(result);
  return true;
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::parseQuote() {
  const int length = static_cast<int>(pattern_.size());
  String run;
  for (;;) {
    if (atEnd()) {
      raiseError();  // no "\E"
      break;
    }
    const Char c = pattern_[parseIndex_];
    if (c == '\\' && parseIndex_ + 1 < length && pattern_[parseIndex_ + 1] == 'E') {
      parseIndex_ += 2;
      break;
    }
    if (c == '\\') {
      if (parseIndex_ + 1 >= length) {
        parseIndex_ = length;
        raiseError();
        break;
      }
      run.push_back(pattern_[parseIndex_ + 1]);
      parseIndex_ += 2;
      continue;
    }
    run.push_back(c);
    ++parseIndex_;
  }
  if ((flags_ & PatternT::IgnoreCase) != 0) return makeNode<typename NodeKinds<Tr>::CIQuoteNode>(run);
  return makeNode<typename NodeKinds<Tr>::QuoteNode>(run);
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::parseBehind(bool positive, Node** end) {
  const int length = static_cast<int>(pattern_.size());
  String run;
  for (;;) {
    if (atEnd()) {
      raiseError();  // no ")"
      break;
    }
    const Char c = pattern_[parseIndex_];
    if (c == ')') {
      ++parseIndex_;
      break;
    }
    if (c == '\\') {
      if (parseIndex_ + 2 >= length) {
        raiseError();
        Node* placeholder = makeNode<typename NodeKinds<Tr>::CharNode>(' ');
        if (end != nullptr) *end = placeholder;
        return placeholder;
      }
      run.push_back(pattern_[parseIndex_ + 1]);
      parseIndex_ += 2;
      continue;
    }
    run.push_back(c);
    ++parseIndex_;
  }
  Node* node = makeNode<typename NodeKinds<Tr>::LookBehindNode>(run, positive);
  if (end != nullptr) *end = node;
  return node;
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::parseBackref() {
  // The first digit always, a second whenever one follows, further ones only
  // while the number stays below the count of groups opened so far.
  int number = static_cast<int>(pattern_[parseIndex_++] - '0');
  while (!atEnd() && isDigit(pattern_[parseIndex_]) && (number <= 9 || number < groupCount_)) {
    number = number * 10 + static_cast<int>(pattern_[parseIndex_++] - '0');
  }
  readsRecords_ = true;
  return makeNode<typename NodeKinds<Tr>::ReferenceNode>(number);
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::parseNamedPatternRef(Node** end) {
  if (end != nullptr) *end = nullptr;
  const int length = static_cast<int>(pattern_.size());
  int close = parseIndex_;
  while (close < length && pattern_[close] != '}') ++close;
  if (close >= length) {
    raiseError();
    return nullptr;
  }
  const String name(pattern_.substr(static_cast<std::size_t>(parseIndex_),
                                     static_cast<std::size_t>(close - parseIndex_)));
  bool valid = name.size() >= 2 && isNameStart(name[0]);
  for (Char c : name) valid = valid && isNameChar(c);
  if (!valid) {
    raiseError();
    return nullptr;
  }
  for (const String& including : includeStack_) {
    if (including == name) {
      raiseError();  // the name includes itself
      return nullptr;
    }
  }
  const auto entry = PatternT::namedPatterns.find(name);
  if (entry == PatternT::namedPatterns.end()) {
    raiseError();
    return nullptr;
  }
  const String included = entry->second.first;
  const unsigned long includedFlags = entry->second.second;

  const auto savedPattern = pattern_;
  const unsigned long savedFlags = flags_;
  pattern_ = included;
  parseIndex_ = 0;
  flags_ = includedFlags;
  --groupCount_;
  includeStack_.push_back(name);
  Node* first = parse(false, false, end, 0, false);
  includeStack_.pop_back();
  pattern_ = savedPattern;
  parseIndex_ = close + 1;
  flags_ = savedFlags;
  if (error_) {
    if (end != nullptr) *end = nullptr;
    return nullptr;
  }
  return first;
}

#define REGEX_INSTANTIATE_PARSER(Traits)                                                       \
  template PatternBase<Traits>::Node* PatternBase<Traits>::link(Node*, Node*);                 \
  template PatternBase<Traits>::Node* PatternBase<Traits>::parse(bool, bool, Node**, int, bool); \
  template PatternBase<Traits>::Node* PatternBase<Traits>::escapeAtom();                       \
  template PatternBase<Traits>::Node* PatternBase<Traits>::classAtom(const String&, bool);     \
  template bool PatternBase<Traits>::readQuantifier(int&, int&, int&);                         \
  template PatternBase<Traits>::Node* PatternBase<Traits>::quantify(Node*);                    \
  template PatternBase<Traits>::Node* PatternBase<Traits>::quantifyGroup(Node*, Node*, int);   \
  template bool PatternBase<Traits>::parseBraceQuantifier(int&, int&);                         \
  template bool PatternBase<Traits>::parseDecimal(int, int, int&);                             \
  template PatternBase<Traits>::Node* PatternBase<Traits>::parseQuote();                       \
  template PatternBase<Traits>::Node* PatternBase<Traits>::parseBehind(bool, Node**);          \
  template PatternBase<Traits>::Node* PatternBase<Traits>::parseBackref();                     \
  template PatternBase<Traits>::Node* PatternBase<Traits>::parseNamedPatternRef(Node**);

REGEX_INSTANTIATE_PARSER(NarrowTraits)
REGEX_INSTANTIATE_PARSER(WideTraits)

#undef REGEX_INSTANTIATE_PARSER

}  // namespace regex_internal
