// Escapes and character classes: turn backslash sequences and bracket
// expressions into member texts, the lists of characters a class node
// accepts (with an inversion flag beside them for escapes).
//
// A bracket expression is read left to right into one set R: single
// characters and ranges are added, a nested "[...]" is united with R,
// "&&[...]" intersects R with the nested set as it stands, and a leading "^"
// complements the final R over the byte values 0 to 255 (in both twins). An
// inverted escape inside brackets ("\W", "\P{..}") is complemented the same
// way before it joins. Ranges, unions and intersections compare characters
// exactly; only the complement (and the node built at the end) folds case.
//
// The sets are kept sorted and free of repeats while they are built, which
// the members' meaning allows (order and repeats carry none): each union or
// intersection is then one merge, and a narrow set never holds more than 256
// characters. A wide set is limited to kWideClassLimit characters; a larger
// one, or a wide range written backwards, is a syntax error, so no pattern
// can make the compiler build a set of millions of characters.
#include <algorithm>
#include <vector>

#include "regex/NFANode.h"
#include "regex/Pattern.h"
#include "regex/UPattern.h"

namespace regex_internal {

namespace {

// Most characters a wide class set may hold: the size of the working storage
// that wide complements, unions and intersections have always had.
constexpr std::size_t kWideClassLimit = 66000;

// The members of "\d", "\s" and "\w" (and of the named classes below).
constexpr char kDigits[] = "0123456789";
constexpr char kSpaces[] = " \t\r\n\f";
constexpr char kWordChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
constexpr char kLower[] = "abcdefghijklmnopqrstuvwxyz";
constexpr char kUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kHexDigits[] = "abcdefABCDEF0123456789";
constexpr char kBlank[] = " \t";
constexpr char kSpaceClass[] = " \t\n\x0B\f\r";
constexpr unsigned kBell = 0x07;
constexpr unsigned kDelete = 0x7F;
constexpr unsigned kLastControl = 0x1F;
constexpr unsigned kLastAscii = 0x7F;
constexpr unsigned kLastByte = 0xFF;

template <class String>
String textOf(const char* ascii) {
  String result;
  for (const char* p = ascii; *p != '\0'; ++p) {
    result.push_back(static_cast<typename String::value_type>(static_cast<unsigned char>(*p)));
  }
  return result;
}

template <class String>
String span(unsigned first, unsigned last) {
  String result;
  for (unsigned c = first; c <= last; ++c) result.push_back(static_cast<typename String::value_type>(c));
  return result;
}

template <class String>
String punctuation() {
  return span<String>(0x21, 0x2F) + span<String>(0x3A, 0x40) + span<String>(0x5B, 0x60) +
         span<String>(0x7B, 0x7E);
}

// Members of "\d", "\s" and "\w".
template <class String>
struct EscapeTables {
  String digits = textOf<String>(kDigits);
  String spaces = textOf<String>(kSpaces);
  String wordChars = textOf<String>(kWordChars);
};

// The named classes of "\p{Name}" and "\P{Name}": the text after the
// letter, braces included, and the members.
template <class String>
struct NamedClassTable {
  struct Entry {
    String name;
    String members;
  };
  NamedClassTable() {
    const String alnum = textOf<String>(kLower) + textOf<String>(kUpper) + textOf<String>(kDigits);
    entries = {
        {textOf<String>("{Lower}"), textOf<String>(kLower)},
        {textOf<String>("{Upper}"), textOf<String>(kUpper)},
        {textOf<String>("{Alpha}"), textOf<String>(kLower) + textOf<String>(kUpper)},
        {textOf<String>("{Digit}"), textOf<String>(kDigits)},
        {textOf<String>("{Alnum}"), alnum},
        {textOf<String>("{Punct}"), punctuation<String>()},
        {textOf<String>("{Graph}"), alnum + punctuation<String>()},
        {textOf<String>("{Print}"), alnum + punctuation<String>()},
        {textOf<String>("{Blank}"), textOf<String>(kBlank)},
        {textOf<String>("{Space}"), textOf<String>(kSpaceClass)},
        {textOf<String>("{Cntrl}"), span<String>(0, kLastControl) + String(1, static_cast<typename String::value_type>(kDelete))},
        {textOf<String>("{ASCII}"), span<String>(0, kLastAscii)},
        {textOf<String>("{XDigit}"), textOf<String>(kHexDigits)},
    };
  }
  std::vector<Entry> entries;
  String none;  // the members of an unknown name (a syntax error)
};

// Sorted, repeat-free form of a member text.
template <class Tr>
bool codeLess(CharOf<Tr> a, CharOf<Tr> b) {
  return Tr::code(a) < Tr::code(b);
}

// Sorted, repeat-free form of a member text; a set already in that form
// (every set the class parser builds) costs one pass.
template <class Tr>
StringOf<Tr> normalized(StringOf<Tr> text) {
  if (std::adjacent_find(text.begin(), text.end(), [](CharOf<Tr> a, CharOf<Tr> b) {
        return !codeLess<Tr>(a, b);
      }) == text.end()) {
    return text;
  }
  std::sort(text.begin(), text.end(), codeLess<Tr>);
  text.erase(std::unique(text.begin(), text.end()), text.end());
  return text;
}

template <class Char>
int hexValue(Char c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a') + 10;
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A') + 10;
  return -1;
}

template <class Char>
bool isOctal(Char c) {
  return c >= '0' && c <= '7';
}

}  // namespace

template <class Tr>
const typename PatternBase<Tr>::String& PatternBase<Tr>::parseEscape(bool& inverted, bool& quote, String& scratch) {
  inverted = false;
  quote = false;
  scratch.clear();
  if (atEnd()) {
    raiseError();  // a backslash with nothing after it
    return scratch;
  }
  const Char c = pattern_[parseIndex_++];
  // The member texts of the class escapes are the same for every pattern:
  // built once, and handed out by reference so that an escape copies nothing.
  static const EscapeTables<String> tables;
  switch (Tr::code(c)) {
    case '0': scratch = parseOctal(); return scratch;
    case 'x': scratch = parseHex(); return scratch;
    case 'D': inverted = true; return tables.digits;
    case 'd': return tables.digits;
    case 'S': inverted = true; return tables.spaces;
    case 's': return tables.spaces;
    case 'W': inverted = true; return tables.wordChars;
    case 'w': return tables.wordChars;
    case 'P': inverted = true; return parseNamedClass();
    case 'p': return parseNamedClass();
    case 't': scratch.push_back(Char('\t')); return scratch;
    case 'n': scratch.push_back(Char('\n')); return scratch;
    case 'r': scratch.push_back(Char('\r')); return scratch;
    case 'f': scratch.push_back(Char('\f')); return scratch;
    case 'a': scratch.push_back(static_cast<Char>(kBell)); return scratch;
    case 'e': scratch.push_back(Char('\r')); return scratch;  // this dialect's "\e" is a carriage return
    case 'Q': quote = true; return scratch;
    default: scratch.push_back(c); return scratch;
  }
}

template <class Tr>
typename PatternBase<Tr>::String PatternBase<Tr>::parseOctal() {
  const int length = static_cast<int>(pattern_.size());
  const auto at = [&](int offset) { return parseIndex_ + offset < length ? pattern_[parseIndex_ + offset] : Char(0); };
  const Char c1 = at(0);
  const Char c2 = at(1);
  const Char c3 = at(2);
  unsigned value = 0;
  if (c1 >= '0' && c1 <= '3' && isOctal(c2)) {
    value = static_cast<unsigned>(c1 - '0') * 8 + static_cast<unsigned>(c2 - '0');
    parseIndex_ += 2;
    if (isOctal(c3)) {
      value = value * 8 + static_cast<unsigned>(c3 - '0');
      parseIndex_ += 1;
    }
  } else if (isOctal(c1) && isOctal(c2)) {
    value = static_cast<unsigned>(c1 - '0') * 8 + static_cast<unsigned>(c2 - '0');
    parseIndex_ += 2;
  } else {
    raiseError();
    return String();
  }
  return String(1, static_cast<Char>(value));
}

template <class Tr>
typename PatternBase<Tr>::String PatternBase<Tr>::parseHex() {
  const int length = static_cast<int>(pattern_.size());
  const auto digit = [&](int offset) {
    return parseIndex_ + offset < length ? hexValue(pattern_[parseIndex_ + offset]) : -1;
  };
  if constexpr (Tr::kWide) {
    if (digit(0) >= 0 && digit(1) >= 0 && digit(2) >= 0 && digit(3) >= 0) {
      const int value = ((digit(0) * 16 + digit(1)) * 16 + digit(2)) * 16 + digit(3);
      parseIndex_ += 4;
      return String(1, static_cast<Char>(value));
    }
  }
  if (digit(0) >= 0 && digit(1) >= 0) {
    const int value = digit(0) * 16 + digit(1);
    parseIndex_ += 2;
    return String(1, static_cast<Char>(static_cast<unsigned char>(value)));
  }
  // Not a hexadecimal escape: a space, and the text after "x" is read as
  // ordinary pattern text.
  return String(1, Char(' '));
}

template <class Tr>
const typename PatternBase<Tr>::String& PatternBase<Tr>::parseNamedClass() {
  static const NamedClassTable<String> table;
  for (const auto& entry : table.entries) {
    if (pattern_.compare(static_cast<std::size_t>(parseIndex_), entry.name.size(), entry.name) == 0) {
      parseIndex_ += static_cast<int>(entry.name.size());
      return entry.members;
    }
  }
  raiseError();
  return table.none;
}

template <class Tr>
typename PatternBase<Tr>::String PatternBase<Tr>::parseClass() {
  if (stackExhausted()) {
    raiseError();
    parseIndex_ = static_cast<int>(pattern_.size());
    return String();
  }
  String set;
  bool complement = false;
  if (!atEnd() && pattern_[parseIndex_] == '^') {
    ++parseIndex_;
    complement = true;
  }
  while (!atEnd() && pattern_[parseIndex_] != ']') {
    const Char c = pattern_[parseIndex_++];
    if (c == '[') {
      set = classUnion(set, parseClass());
    } else if (c == '&' && !atEnd() && pattern_[parseIndex_] == '&') {
      classIntersectionStep(set);
    } else if (c == '\\') {
      classEscapeStep(set);
    } else if (!atEnd() && pattern_[parseIndex_] == '-') {
      classRangeStep(set, c);
    } else {
      addClassMember(set, c);
    }
  }
  if (!atEnd() && pattern_[parseIndex_] == ']') {
    ++parseIndex_;
    return complement ? classNegate(set) : set;
  }
  raiseError();  // the "]" is missing
  return String();
}

// Adds one character to the sorted set.
template <class Tr>
void PatternBase<Tr>::addClassMember(String& set, Char c) {
  const auto position = std::lower_bound(set.begin(), set.end(), c, codeLess<Tr>);
  if (position != set.end() && *position == c) return;
  if (Tr::kWide && set.size() >= kWideClassLimit) {
    raiseError();  // too large a set
    return;
  }
  set.insert(position, c);
}

// "&&" with the index after the first "&": the set so far intersected with
// the nested class that must follow.
template <class Tr>
void PatternBase<Tr>::classIntersectionStep(String& set) {
  ++parseIndex_;
  if (!atEnd() && pattern_[parseIndex_] == '[') {
    ++parseIndex_;
    set = classIntersect(set, parseClass());
  } else {
    raiseError();
    parseIndex_ = static_cast<int>(pattern_.size());
  }
}

// A backslash in the body: a class escape joins the set (complemented
// first when inverted); a single character is a member or starts a range.
template <class Tr>
void PatternBase<Tr>::classEscapeStep(String& set) {
  bool inverted = false;
  String scratch;
  const String* read = classEscape(inverted, scratch);
  if (read == nullptr) return;
  const String& escape = *read;
  if (inverted || escape.size() > 1) {
    set = classUnion(set, inverted ? classNegate(escape) : escape);
  } else if (!escape.empty()) {
    if (!atEnd() && pattern_[parseIndex_] == '-') {
      classRangeStep(set, escape[0]);
    } else {
      addClassMember(set, escape[0]);
    }
  }
}

// An escape inside a bracket expression, read by the escape parser; "\Q"
// there is a syntax error that moves the index to the end of the pattern,
// and the result is null.
template <class Tr>
const typename PatternBase<Tr>::String* PatternBase<Tr>::classEscape(bool& inverted, String& scratch) {
  bool quote = false;
  const String& escape = parseEscape(inverted, quote, scratch);
  if (!quote) return &escape;
  raiseError();
  parseIndex_ = static_cast<int>(pattern_.size());
  return nullptr;
}

// Adds the range from first to the character after the "-" at the index.
template <class Tr>
void PatternBase<Tr>::classRangeStep(String& set, Char first) {
  const int length = static_cast<int>(pattern_.size());
  ++parseIndex_;
  if (atEnd()) {
    raiseError();
    return;
  }
  const Char g = pattern_[parseIndex_++];
  Char last = g;
  if (g == '\\') {
    bool inverted = false;
    String scratch;
    const String* read = classEscape(inverted, scratch);
    if (read == nullptr) return;
    const String& escape = *read;
    if (inverted || escape.size() > 1) {
      raiseError();  // a class cannot end a range
      return;
    }
    if (escape.empty()) return;
    last = escape[0];
  } else if (g == '[' || g == ']' || g == '-' || g == '&') {
    raiseError();
    parseIndex_ = length;
    return;
  }
  set = classUnion(set, classRange(first, last));
}

template <class Tr>
typename PatternBase<Tr>::String PatternBase<Tr>::classRange(Char first, Char last) {
  String result;
  if constexpr (Tr::kWide) {
    const auto from = Tr::code(first);
    const auto to = Tr::code(last);
    if (from > to || to - from >= kWideClassLimit) {
      raiseError();  // backwards, or too large a set
      return result;
    }
    // Stop on reaching `to` rather than testing c <= to: a range that ends
    // at the largest code would otherwise wrap the counter and never end.
    for (std::uint32_t c = from;; ++c) {
      result.push_back(static_cast<Char>(c));
      if (c == to) break;
    }
    return result;
  } else {
    // An 8-bit count that wraps from 0xFF to 0x00: "z-a" runs through 0xFF.
    unsigned char c = static_cast<unsigned char>(first);
    for (;;) {
      result.push_back(static_cast<Char>(c));
      if (c == static_cast<unsigned char>(last)) break;
      ++c;
    }
    return normalized<Tr>(result);
  }
}

template <class Tr>
typename PatternBase<Tr>::String PatternBase<Tr>::classNegate(String members) {
  bool present[kByteRange] = {};
  const bool ignoreCase = (flags_ & PatternT::IgnoreCase) != 0;
  for (Char c : members) {
    const std::uint32_t code = Tr::code(c);
    if (code >= kByteRange) continue;
    present[code] = true;
    if (ignoreCase && code >= 'a' && code <= 'z') present[code - 'a' + 'A'] = true;
    if (ignoreCase && code >= 'A' && code <= 'Z') present[code - 'A' + 'a'] = true;
  }
  String result;
  for (unsigned c = 0; c <= kLastByte; ++c) {
    if (!present[c]) result.push_back(static_cast<Char>(c));
  }
  return result;
}

template <class Tr>
typename PatternBase<Tr>::String PatternBase<Tr>::classUnion(String first, String second) {
  first = normalized<Tr>(std::move(first));
  second = normalized<Tr>(std::move(second));
  String result;
  result.reserve(first.size() + second.size());
  std::set_union(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(result),
                 codeLess<Tr>);
  if (Tr::kWide && result.size() > kWideClassLimit) {
    raiseError();  // too large a set
    return String();
  }
  return result;
}

template <class Tr>
typename PatternBase<Tr>::String PatternBase<Tr>::classIntersect(String first, String second) {
  first = normalized<Tr>(std::move(first));
  second = normalized<Tr>(std::move(second));
  String result;
  std::set_intersection(first.begin(), first.end(), second.begin(), second.end(),
                        std::back_inserter(result), codeLess<Tr>);
  return result;
}

#define REGEX_INSTANTIATE_CLASSES(Traits)                                                     \
  template const PatternBase<Traits>::String& PatternBase<Traits>::parseEscape(bool&, bool&, String&); \
  template PatternBase<Traits>::String PatternBase<Traits>::parseOctal();                     \
  template PatternBase<Traits>::String PatternBase<Traits>::parseHex();                       \
  template const PatternBase<Traits>::String& PatternBase<Traits>::parseNamedClass();         \
  template PatternBase<Traits>::String PatternBase<Traits>::parseClass();                     \
  template PatternBase<Traits>::String PatternBase<Traits>::classRange(Char, Char);           \
  template PatternBase<Traits>::String PatternBase<Traits>::classNegate(String);              \
  template PatternBase<Traits>::String PatternBase<Traits>::classUnion(String, String);       \
  template PatternBase<Traits>::String PatternBase<Traits>::classIntersect(String, String);

REGEX_INSTANTIATE_CLASSES(NarrowTraits)
REGEX_INSTANTIATE_CLASSES(WideTraits)

#undef REGEX_INSTANTIATE_CLASSES

}  // namespace regex_internal
