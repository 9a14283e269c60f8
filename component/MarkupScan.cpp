#include "component/MarkupScan.h"

#include <array>
#include <cstring>

// Why each refusal keeps the scan and libxml2 in step:
//   - Control characters, malformed UTF-8, surrogates, U+FFFE and U+FFFF:
//     libxml2 leaves a comment, CDATA section, processing instruction or
//     literal at such a character and reads on as content; no well-formed
//     document holds one.
//   - A first byte other than '<' or a blank (after a UTF-8 byte-order
//     mark): libxml2 would read the document as UTF-16, UCS-4 or EBCDIC,
//     whose markup bytes are not ASCII. (UTF-16 and UCS-4 also put a NUL
//     beside every ASCII character.)
//   - An encoding declared other than UTF-8, ASCII, ISO-8859-n or
//     windows-125n: in the others ASCII bytes may not be the ASCII
//     characters.
//   - '<' inside a quoted value or literal: where libxml2 stops a value or
//     literal early, any markup it then reads begins with a '<', which the
//     scan has refused.
//   - "<!" or "<?" not followed by what the scan knows, '<' inside a tag or
//     declaration: libxml2 would read on from somewhere the scan cannot
//     tell; in a well-formed document none of them occurs.
//   - In an entity value, a character reference to '<': it would bring a
//     '<' into the replacement text, and with it tags or declarations the
//     scan never sees. Without one, no entity holds markup, so every tag and
//     declaration libxml2 parses stands in the document itself.
//   - "xmlns" in an attribute-list declaration: a namespace declared by
//     default would be declared again at every tag of its element.

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// What may begin a name; beyond ASCII libxml2 decides, and either way the
// scan counts on.
bool IsNameStart(unsigned char c) { return IsLetter(c) || c == '_' || c == ':' || c >= 0x80; }

bool IsNameByte(unsigned char c) { return IsNameStart(c) || IsDigit(c) || c == '.' || c == '-'; }

bool SameIgnoringCase(const char* text, std::size_t length, const char* expected) {
  if (std::strlen(expected) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != expected[i]) return false;
  }
  return true;
}

// True when `name` (upper case compared) is `prefix` followed by one or two
// digits.
bool PrefixAndNumber(const char* name, std::size_t length, const char* prefix) {
  const std::size_t prefix_length = std::strlen(prefix);
  if (length <= prefix_length || length > prefix_length + 2) return false;
  if (!SameIgnoringCase(name, prefix_length, prefix)) return false;
  for (std::size_t i = prefix_length; i < length; ++i) {
    if (!IsDigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// The keywords after "<!" and where each leads.
struct Keyword {
  const char* word;
  bool in_subset;  // recognised inside the internal subset, else outside it
  int kind;        // 0 comment, 1 CDATA, 2 document type, 3.. declarations
};

constexpr int kCommentKeyword = 0;
constexpr int kCdataKeyword = 1;
constexpr int kDoctypeKeyword = 2;
constexpr int kOtherDeclaration = 3;
constexpr int kAttributesDeclaration = 4;
constexpr int kEntityDeclaration = 5;

constexpr Keyword kKeywords[] = {
    {"--", false, kCommentKeyword},
    {"[CDATA[", false, kCdataKeyword},
    {"DOCTYPE", false, kDoctypeKeyword},
    {"--", true, kCommentKeyword},
    {"ELEMENT", true, kOtherDeclaration},
    {"NOTATION", true, kOtherDeclaration},
    {"ATTLIST", true, kAttributesDeclaration},
    {"ENTITY", true, kEntityDeclaration},
};

// For the states most bytes pass through, the bytes that end a run of ones
// that change nothing: anything but the ASCII characters XML allows
// (printable, space, tab, line ends), whose step checks them, and the
// state's own markup.
constexpr StopTable Stops(const char* markup) {
  StopTable stops{};
  for (int c = 0; c < 256; ++c) {
    stops[c] = !((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' || c == '\r');
  }
  for (; *markup != 0; ++markup) stops[static_cast<unsigned char>(*markup)] = true;
  return stops;
}

constexpr StopTable kTextStops = Stops("<");
constexpr StopTable kTagStops = Stops("<>\"'x");
constexpr StopTable kDoubleQuotedStops = Stops("<\"");
constexpr StopTable kSingleQuotedStops = Stops("<'");
constexpr StopTable kCommentStops = Stops("->");

}  // namespace

bool MarkupScan::Feed(const char* bytes, std::size_t size) {
  const auto* next = reinterpret_cast<const unsigned char*>(bytes);
  const auto* const end = next + size;
  while (next < end && state_ != State::kRefused) {
    next = SkipPlain(next, end);
    if (next < end) Step(*next++);
  }
  return state_ != State::kRefused;
}

const unsigned char* MarkupScan::SkipPlain(const unsigned char* next, const unsigned char* end) {
  if (continuation_ != 0) return next;
  for (;;) {
    const unsigned char* const start = next;
    switch (state_) {
      case State::kText:
        while (next < end && !kTextStops[*next]) ++next;
        // '<' and a letter: a tag begins, as the step would begin it.
        if (end - next < 2 || *next != '<' || !IsLetter(next[1])) return next;
        at_start_ = false;
        root_seen_ = true;
        attributes_ = defaults_;
        xmlns_matched_ = 0;
        state_ = State::kTag;
        ++next;
        break;
      case State::kTag:
        // Only an 'x' begins "xmlns"; once begun, each byte takes the step.
        if (xmlns_matched_ != 0) return next;
        while (next < end && !kTagStops[*next]) ++next;
        if (next == end) return next;
        if (*next == '>') {
          state_ = State::kText;
        } else if ((*next == '"' || *next == '\'') && attributes_ < limit_) {
          ++attributes_;
          quote_ = *next;
          state_ = State::kValue;
        } else {
          return next;
        }
        ++next;
        break;
      case State::kValue: {
        const StopTable& stops = quote_ == '"' ? kDoubleQuotedStops : kSingleQuotedStops;
        while (next < end && !stops[*next]) ++next;
        if (next == end || *next != quote_) return next;
        state_ = State::kTag;
        ++next;
        break;
      }
      case State::kComment:
        while (next < end && !kCommentStops[*next]) ++next;
        if (next != start) run_ = 0;
        return next;
      default:
        return next;
    }
  }
}

bool MarkupScan::Refuse() {
  state_ = State::kRefused;
  return false;
}

bool MarkupScan::Character(unsigned char c) {
  if (c < 0x20 && !IsBlank(c)) return false;
  if (!utf8_) return true;
  if (continuation_ == 0) {
    if (c < 0x80) return true;
    if (c >= 0xC2 && c <= 0xDF) {
      continuation_ = 1, code_ = c & 0x1F, least_ = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      continuation_ = 2, code_ = c & 0x0F, least_ = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      continuation_ = 3, code_ = c & 0x07, least_ = 0x10000;
    } else {
      return false;
    }
    return true;
  }
  if ((c & 0xC0) != 0x80) return false;
  code_ = (code_ << 6) | (c & 0x3F);
  if (--continuation_ > 0) return true;
  const bool surrogate = code_ >= 0xD800 && code_ <= 0xDFFF;
  return code_ >= least_ && code_ <= 0x10FFFF && !surrogate && code_ != 0xFFFE && code_ != 0xFFFF;
}

bool MarkupScan::Step(unsigned char c) {
  const bool plain_ascii = c >= 0x20 && c < 0x80 && continuation_ == 0;
  if (!plain_ascii && !Character(c)) return Refuse();
  switch (state_) {
    case State::kStart:
      if (c == 0xEF && !byte_order_mark_) {
        state_ = State::kByteOrderMark1;
      } else if (c == '<') {
        at_start_ = true;
        state_ = State::kOpen;
      } else if (IsBlank(c)) {
        state_ = State::kText;
      } else {
        return Refuse();
      }
      return true;
    case State::kByteOrderMark1:
      if (c != 0xBB) return Refuse();
      state_ = State::kByteOrderMark2;
      return true;
    case State::kByteOrderMark2:
      if (c != 0xBF) return Refuse();
      byte_order_mark_ = true;
      state_ = State::kStart;
      return true;
    case State::kText:
      if (c == '<') state_ = State::kOpen;
      return true;
    case State::kOpen:
      if (c == '?') {
        word_length_ = 0;
        state_ = State::kPiTarget;
        return true;
      }
      at_start_ = false;
      if (c == '!') {
        word_length_ = 0;
        state_ = State::kBang;
        return true;
      }
      if (c != '/' && !IsNameStart(c)) return Refuse();
      if (c != '/') root_seen_ = true;
      attributes_ = defaults_;
      xmlns_matched_ = 0;
      state_ = State::kTag;
      return InTag(c);
    case State::kBang:
      if (word_length_ == kWordBytes) return Refuse();
      word_[word_length_++] = c;
      return Keyword();
    case State::kComment:
      if (c == '>' && run_ >= 2) {
        Leave();
      } else {
        run_ = c == '-' ? (run_ < 2 ? run_ + 1 : 2) : 0;
      }
      return true;
    case State::kCdata:
      if (c == '>' && run_ >= 2) {
        state_ = State::kText;
      } else {
        run_ = c == ']' ? (run_ < 2 ? run_ + 1 : 2) : 0;
      }
      return true;
    case State::kPiTarget:
      return PiTarget(c);
    case State::kPi:
      if (c == '>' && run_ > 0) {
        Leave();
      } else {
        run_ = c == '?' ? 1 : 0;
      }
      return true;
    case State::kXmlDeclaration:
      if (c == '>') return XmlDeclaration();
      if (c == '<' || declaration_length_ == kDeclarationBytes) return Refuse();
      declaration_text_[declaration_length_++] = static_cast<char>(c);
      return true;
    case State::kTag:
      return InTag(c);
    case State::kValue:
      if (c == '<') return Refuse();
      if (c == quote_) state_ = State::kTag;
      return true;
    case State::kDoctype:
      if (c == '<') return Refuse();
      if (c == '"' || c == '\'') {
        quote_ = c;
        state_ = State::kDoctypeLiteral;
      } else if (c == '[') {
        in_subset_ = true;
        state_ = State::kSubset;
      } else if (c == '>') {
        state_ = State::kText;
      }
      return true;
    case State::kDoctypeLiteral:
      if (c == '<') return Refuse();
      if (c == quote_) state_ = State::kDoctype;
      return true;
    case State::kSubset:
      // Between declarations: blanks and parameter-entity references.
      if (c == '<') {
        state_ = State::kSubsetOpen;
      } else if (c == ']') {
        in_subset_ = false;
        state_ = State::kAfterSubset;
      } else if (!IsBlank(c) && c != '%' && c != ';' && !IsNameByte(c)) {
        return Refuse();
      }
      return true;
    case State::kSubsetOpen:
      word_length_ = 0;
      if (c == '!') {
        state_ = State::kBang;
      } else if (c == '?') {
        state_ = State::kPiTarget;
      } else {
        return Refuse();
      }
      return true;
    case State::kDeclaration:
      return InDeclaration(c);
    case State::kLiteral:
      if (c == '<') return Refuse();
      if (declaration_ == DeclarationKind::kEntity && !CharacterReference(c)) return Refuse();
      if (c == quote_) state_ = State::kDeclaration;
      return true;
    case State::kAfterSubset:
      if (c == '>') {
        state_ = State::kText;
      } else if (!IsBlank(c)) {
        return Refuse();
      }
      return true;
    case State::kRefused:
      return false;
  }
  return Refuse();
}

bool MarkupScan::Keyword() {
  bool prefix_of_any = false;
  for (const auto& keyword : kKeywords) {
    if (keyword.in_subset != in_subset_) continue;
    if (keyword.kind == kDoctypeKeyword && (root_seen_ || doctype_seen_)) continue;
    const std::size_t length = std::strlen(keyword.word);
    if (word_length_ > length || std::memcmp(word_, keyword.word, word_length_) != 0) continue;
    if (word_length_ < length) {
      prefix_of_any = true;
      continue;
    }
    run_ = 0;
    switch (keyword.kind) {
      case kCommentKeyword:
        state_ = State::kComment;
        break;
      case kCdataKeyword:
        state_ = State::kCdata;
        break;
      case kDoctypeKeyword:
        doctype_seen_ = true;
        state_ = State::kDoctype;
        break;
      default:
        declaration_ = keyword.kind == kAttributesDeclaration ? DeclarationKind::kAttributes
                       : keyword.kind == kEntityDeclaration   ? DeclarationKind::kEntity
                                                              : DeclarationKind::kOther;
        xmlns_matched_ = 0;
        state_ = State::kDeclaration;
        break;
    }
    return true;
  }
  return prefix_of_any || Refuse();
}

bool MarkupScan::PiTarget(unsigned char c) {
  // libxml2 takes "<?" for a processing instruction only before a name;
  // beyond ASCII the scan cannot tell a name from content.
  if (word_length_ == 0 && !(IsLetter(c) || c == '_' || c == ':')) return Refuse();
  if (IsNameByte(c)) {
    if (word_length_ < kWordBytes) word_[word_length_] = c;
    ++word_length_;
    return true;
  }
  const bool xml = word_length_ == 3 && std::memcmp(word_, "xml", 3) == 0;
  if (at_start_ && xml && IsBlank(c)) {
    // The XML declaration, which libxml2 reads up to its first '>'.
    at_start_ = false;
    declaration_length_ = 0;
    state_ = State::kXmlDeclaration;
    return true;
  }
  at_start_ = false;
  run_ = c == '?' ? 1 : 0;
  state_ = State::kPi;
  return true;
}

bool MarkupScan::XmlDeclaration() {
  const char* text = declaration_text_;
  const std::size_t length = declaration_length_;
  const char* const kEncoding = "encoding";
  const std::size_t keyword_length = std::strlen(kEncoding);
  bool named = false;
  for (std::size_t at = 0; at + keyword_length <= length; ++at) {
    if (std::memcmp(text + at, kEncoding, keyword_length) != 0) continue;
    // One encoding only: with two, which one libxml2 takes is its own affair.
    if (named) return Refuse();
    named = true;
    std::size_t i = at + keyword_length;
    while (i < length && IsBlank(static_cast<unsigned char>(text[i]))) ++i;
    if (i < length && text[i] == '=') ++i;
    while (i < length && IsBlank(static_cast<unsigned char>(text[i]))) ++i;
    if (i < length && (text[i] == '"' || text[i] == '\'')) ++i;
    const std::size_t name = i;
    while (i < length && (IsLetter(static_cast<unsigned char>(text[i])) ||
                          IsDigit(static_cast<unsigned char>(text[i])) || text[i] == '.' ||
                          text[i] == '_' || text[i] == '-')) {
      ++i;
    }
    const char* encoding = text + name;
    const std::size_t encoding_length = i - name;
    if (encoding_length == 0) continue;  // no name: libxml2 switches to none
    const bool utf8 = SameIgnoringCase(encoding, encoding_length, "UTF-8") ||
                      SameIgnoringCase(encoding, encoding_length, "UTF8") ||
                      SameIgnoringCase(encoding, encoding_length, "US-ASCII") ||
                      SameIgnoringCase(encoding, encoding_length, "ASCII");
    const bool single_byte = PrefixAndNumber(encoding, encoding_length, "ISO-8859-") ||
                             PrefixAndNumber(encoding, encoding_length, "WINDOWS-125");
    if (!utf8 && !single_byte) return Refuse();
    // Behind a UTF-8 byte-order mark libxml2 may keep reading UTF-8.
    if (single_byte && byte_order_mark_) return Refuse();
    utf8_ = utf8;
  }
  state_ = State::kText;
  return true;
}

bool MarkupScan::InTag(unsigned char c) {
  if (c == '<') return Refuse();
  if (c == '>') {
    state_ = State::kText;
  } else if (c == '"' || c == '\'') {
    if (++attributes_ > limit_) return Refuse();
    quote_ = c;
    xmlns_matched_ = 0;
    state_ = State::kValue;
  } else if (Namespace(c) && ++namespaces_ > limit_) {
    return Refuse();
  }
  return true;
}

bool MarkupScan::InDeclaration(unsigned char c) {
  if (c == '<') return Refuse();
  if (c == '>') {
    state_ = State::kSubset;
  } else if (c == '"' || c == '\'') {
    if (declaration_ == DeclarationKind::kAttributes && ++defaults_ > limit_) return Refuse();
    quote_ = c;
    reference_ = Reference::kNone;
    xmlns_matched_ = 0;
    state_ = State::kLiteral;
  } else if (Namespace(c) && declaration_ == DeclarationKind::kAttributes) {
    return Refuse();
  }
  return true;
}

bool MarkupScan::Namespace(unsigned char c) {
  static const char kXmlns[] = "xmlns";
  if (c == static_cast<unsigned char>(kXmlns[xmlns_matched_])) {
    if (++xmlns_matched_ < 5) return false;
    xmlns_matched_ = 0;
    return true;
  }
  xmlns_matched_ = c == 'x' ? 1 : 0;
  return false;
}

bool MarkupScan::CharacterReference(unsigned char c) {
  // The number is kept no larger than just past the largest character, so
  // that it never overflows.
  constexpr char32_t kPastCharacters = 0x110000;
  switch (reference_) {
    case Reference::kNone:
      break;
    case Reference::kAmpersand:
      if (c == '#') {
        reference_ = Reference::kHash;
        referred_ = 0;
        return true;
      }
      break;
    case Reference::kHash:
      if (c == 'x') {
        reference_ = Reference::kHex;
        return true;
      }
      reference_ = Reference::kDecimal;
      [[fallthrough]];
    case Reference::kDecimal:
    case Reference::kHex: {
      const bool hex = reference_ == Reference::kHex;
      int digit = -1;
      if (IsDigit(c)) digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit >= 0) {
        referred_ = referred_ * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        if (referred_ > kPastCharacters) referred_ = kPastCharacters;
        return true;
      }
      // Ended, by ';' or otherwise.
      if (referred_ == '<') return false;
      break;
    }
  }
  reference_ = c == '&' ? Reference::kAmpersand : Reference::kNone;
  return true;
}
