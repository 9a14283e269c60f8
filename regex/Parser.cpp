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

enum class LevelKind {
  kTop,        // the whole pattern, or an included named pattern
  kBranch,     // the second branch of an alternation
  kGroup,      // a capturing or non-capturing group
  kLookAhead,  // (?= or (?!
  kAtomic,     // (?>
};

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

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::parse(bool inParen, bool inOr, Node** end,
                                                       int orGroupIndex, bool orNoGroupHead) {
  if (stackExhausted()) {
    raiseError();
    return nullptr;
  }
  const unsigned long savedFlags = flags_;
  LevelKind kind = LevelKind::kTop;
  int number = 0;
  bool positive = true;
  Node* first = nullptr;

  if (inOr) {
    kind = LevelKind::kBranch;
    number = orGroupIndex;
    if (orNoGroupHead) {
      first = makeNode<typename Tr::SubStartNode>();
    } else {
      first = makeNode<typename Tr::GroupHeadNode>(number);
    }
  } else if (!inParen) {
    number = groupCount_++;
    first = makeNode<typename Tr::SubStartNode>();
  } else {
    number = groupCount_++;
    if (atEnd() || pattern_[parseIndex_] != '?') {
      kind = LevelKind::kGroup;
      first = makeNode<typename Tr::GroupHeadNode>(number);
    } else {
      ++parseIndex_;
      --groupCount_;
      const int length = static_cast<int>(pattern_.size());
      const Char modifier = atEnd() ? Char(0) : pattern_[parseIndex_];
      const Char after = parseIndex_ + 1 < length ? pattern_[parseIndex_ + 1] : Char(0);
      if (!atEnd() && modifier == ':') {
        ++parseIndex_;
        kind = LevelKind::kGroup;
        number = --nonGroupCount_;
        first = makeNode<typename Tr::GroupHeadNode>(number);
      } else if (!atEnd() && (modifier == '=' || modifier == '!')) {
        ++parseIndex_;
        kind = LevelKind::kLookAhead;
        positive = modifier == '=';
        first = makeNode<typename Tr::SubStartNode>();
      } else if (!atEnd() && modifier == '<' && (after == '=' || after == '!')) {
        parseIndex_ += 2;
        return parseBehind(after == '=', end);
      } else if (!atEnd() && modifier == '>') {
        ++parseIndex_;
        kind = LevelKind::kAtomic;
        first = makeNode<typename Tr::SubStartNode>();
      } else {
        // Inline flags: "(?flags)" changes the rest of the enclosing
        // sequence, "(?flags:...)" only its own body.
        bool clearing = false;
        for (;;) {
          if (atEnd()) {
            raiseError();
            return nullptr;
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
            kind = LevelKind::kGroup;
            number = --nonGroupCount_;
            first = makeNode<typename Tr::GroupHeadNode>(number);
            break;
          } else if (c == ')') {
            ++parseIndex_;
            Node* node = makeNode<typename Tr::LookBehindNode>(String(), true);
            if (end != nullptr) *end = node;
            return node;
          } else {
            raiseError();
            return nullptr;
          }
        }
      }
    }
  }

  Node* last = first;
  while (!atEnd()) {
    const Char c = pattern_[parseIndex_++];
    if (error_) return nullptr;
    Node* atom = nullptr;

    if (c == '^') {
      if ((flags_ & PatternT::MultiLine) != 0) {
        atom = makeNode<typename Tr::StartOfLineNode>();
      } else {
        atom = makeNode<typename Tr::StartOfInputNode>();
      }
    } else if (c == '$') {
      if ((flags_ & PatternT::MultiLine) != 0) {
        atom = makeNode<typename Tr::EndOfLineNode>();
      } else {
        atom = makeNode<typename Tr::EndOfInputNode>(false);
      }
    } else if (c == '.') {
      auto* dot = makeNode<typename Tr::ClassNode>(true);
      if ((flags_ & PatternT::DotAll) == 0) {
        dot->insert('\n');
        if ((flags_ & PatternT::UnixLines) == 0) dot->insert('\r');
      }
      atom = dot;
    } else if (c == '[') {
      const String members = parseClass();
      if ((flags_ & PatternT::IgnoreCase) != 0) {
        atom = makeNode<typename Tr::CIClassNode>(members, false);
      } else {
        atom = makeNode<typename Tr::ClassNode>(members, false);
      }
    } else if (c == '\\') {
      if (atEnd()) {
        raiseError();
        continue;
      }
      atom = escapeAtom();
    } else if (c == '(') {
      Node* groupLast = nullptr;
      Node* group = parse(true, false, &groupLast, 0, false);
      if (group == nullptr) {
        raiseError();
        continue;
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
      last->next = group;
      last = groupLast != nullptr ? groupLast : group;
      continue;
    } else if (c == ')') {
      switch (kind) {
        case LevelKind::kTop:
          raiseError();
          continue;
        case LevelKind::kBranch: {
          --parseIndex_;
          last = link(last, makeNode<typename Tr::AcceptNode>());
          flags_ = savedFlags;
          if (end != nullptr) *end = last;
          return first;
        }
        case LevelKind::kGroup: {
          Node* tail = makeNode<typename Tr::GroupTailNode>(number);
          last = link(last, tail);
          Node* prologue = quantifyGroup(first, tail, number);
          if (prologue != nullptr) {
            first = prologue;
            last = prologue->next;
          }
          flags_ = savedFlags;
          if (end != nullptr) *end = last;
          return first;
        }
        case LevelKind::kLookAhead: {
          link(last, makeNode<typename Tr::AcceptNode>());
          flags_ = savedFlags;
          Node* node = makeNode<typename Tr::LookAheadNode>(first, positive);
          if (end != nullptr) *end = node;
          return node;
        }
        case LevelKind::kAtomic: {
          link(last, makeNode<typename Tr::AcceptNode>());
          flags_ = savedFlags;
          Node* node =
              makeNode<typename Tr::PossessiveQuantifierNode>(static_cast<PatternT*>(this), first, 1, 1);
          if (end != nullptr) *end = node;
          return node;
        }
      }
    } else if (c == '{') {
      Node* includedLast = nullptr;
      Node* included = parseNamedPatternRef(&includedLast);
      if (included != nullptr) {
        last->next = included;
        last = includedLast != nullptr ? includedLast : included;
      }
      continue;
    } else if (c == '|') {
      Node* firstClose = link(last, makeNode<typename Tr::AcceptNode>());
      last = firstClose;
      // Every branch of a group records the group's start; elsewhere a
      // branch begins with a plain sub-start node.
      const bool noGroupHead = kind == LevelKind::kBranch ? orNoGroupHead : kind != LevelKind::kGroup;
      Node* branchLast = nullptr;
      Node* branch = parse(inParen, true, &branchLast, number, noGroupHead);
      if (branch == nullptr) continue;
      first = makeNode<typename Tr::OrNode>(first, branch);
      Node* join = makeNode<typename Tr::AcceptNode>();
      firstClose->next = join;
      if (branchLast != nullptr) branchLast->next = join;
      last = join;
      continue;
    } else if (c == '*' || c == '+' || c == '?' || c == ']' || c == '}') {
      raiseError();
      continue;
    } else if ((flags_ & PatternT::IgnoreCase) != 0) {
      atom = makeNode<typename Tr::CICharNode>(c);
    } else {
      atom = makeNode<typename Tr::CharNode>(c);
    }

    if (atom != nullptr) last = link(last, startsQuantifier() ? quantify(atom) : atom);
  }

  if (inParen) {
    raiseError();  // the ")" is missing
  } else {
    if (kind == LevelKind::kBranch) last = link(last, makeNode<typename Tr::AcceptNode>());
    if (end != nullptr) *end = last;
  }
  flags_ = savedFlags;
  return error_ ? nullptr : first;
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::escapeAtom() {
  const Char c = pattern_[parseIndex_];
  if (c >= '1' && c <= '9') return parseBackref();
  if (c == 'A' || c == 'b' || c == 'B' || c == 'G' || c == 'Z' || c == 'z') ++parseIndex_;
  if (c == 'A') return makeNode<typename Tr::StartOfInputNode>();
  if (c == 'b') return makeNode<typename Tr::WordBoundaryNode>(true);
  if (c == 'B') return makeNode<typename Tr::WordBoundaryNode>(false);
  if (c == 'G') return makeNode<typename Tr::EndOfMatchNode>();
  if (c == 'Z') return makeNode<typename Tr::EndOfInputNode>(true);
  if (c == 'z') return makeNode<typename Tr::EndOfInputNode>(false);
  bool inverted = false;
  bool quote = false;
  String scratch;
  const String& members = parseEscape(inverted, quote, scratch);
  if (quote) return parseQuote();
  if (members.size() >= 2 || inverted) return classAtom(members, inverted);
  // A single escaped character stays case-sensitive under IgnoreCase.
  return makeNode<typename Tr::CharNode>(members.empty() ? Char(0) : members[0]);
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::classAtom(const String& members, bool inverted) {
  if ((flags_ & PatternT::IgnoreCase) != 0) {
    return makeNode<typename Tr::CIClassNode>(members, inverted);
  }
  return makeNode<typename Tr::ClassNode>(members, inverted);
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
  if (kind == kLazy) return makeNode<typename Tr::LazyQuantifierNode>(self, atom, min, max);
  if (kind == kPossessive) {
    return makeNode<typename Tr::PossessiveQuantifierNode>(self, atom, min, max);
  }
  return makeNode<typename Tr::GreedyQuantifierNode>(self, atom, min, max);
}

template <class Tr>
typename PatternBase<Tr>::Node* PatternBase<Tr>::quantifyGroup(Node* first, Node* tail, int groupIndex) {
  int min = 0;
  int max = 0;
  int kind = kGreedy;
  if (!readQuantifier(min, max, kind)) return nullptr;
  Node* prologue = makeNode<typename Tr::GroupLoopPrologueNode>(groupIndex);
  Node* loop = makeNode<typename Tr::GroupLoopNode>(first, min, max, groupIndex, kind);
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
  if ((flags_ & PatternT::IgnoreCase) != 0) return makeNode<typename Tr::CIQuoteNode>(run);
  return makeNode<typename Tr::QuoteNode>(run);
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
        Node* placeholder = makeNode<typename Tr::CharNode>(' ');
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
  Node* node = makeNode<typename Tr::LookBehindNode>(run, positive);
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
  return makeNode<typename Tr::ReferenceNode>(number);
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
