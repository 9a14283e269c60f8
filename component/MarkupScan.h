#pragma once
// A scan of the catalogue's bytes, as they are read and before the parser
// receives them, that keeps the parse linear in the document's size.
//
// libxml2 (2.9) compares each attribute of a start tag with all the tag's
// earlier ones, and each default value the document type declares for an
// element with the attributes of every tag of that element; for every
// element it also looks through all namespace declarations in scope. One
// element with 160,000 attributes (1.5 MB) takes minutes. The scan counts
//   - the attributes of each tag (one quoted value each), together with all
//     default values the document type has declared so far, since libxml2
//     may add each of them to the tag;
//   - the default values of the document type, all together;
//   - the namespace declarations of the whole document (names holding
//     "xmlns"), all of which may be in scope at once;
// and refuses the document as soon as one count passes its limit.
//
// It follows the markup as libxml2 reads it: the XML declaration, tags and
// their quoted values, comments, CDATA sections, processing instructions,
// and the document type with its internal subset, declarations and
// literals. Where a document leaves what the scan can follow with certainty,
// it is refused rather than guessed at: a character XML does not allow, a
// '<' inside quotes, markup the scan does not know, an encoding other than
// UTF-8, ASCII or a single-byte ASCII superset, an entity value that would
// bring markup in. Each such document is one libxml2 rejects, or one no
// catalogue is. So whatever libxml2 parses as a tag, the scan has counted.
//
// Linear: each byte is looked at once, in constant time. The state carries
// over from one call to the next, so how the reads split the document makes
// no difference.

#include <array>
#include <cstddef>

// Per byte value: whether it ends a run of bytes the scan passes over.
using StopTable = std::array<bool, 256>;

class MarkupScan {
 public:
  // `limit`: the most attributes one tag may carry (its own and the
  // document type's defaults together), the most default values and the
  // most namespace declarations a document may hold.
  explicit MarkupScan(int limit) : limit_(limit) {}

  // Scans the next `size` bytes of the document. False once it is refused,
  // and from then on.
  bool Feed(const char* bytes, std::size_t size);

 private:
  enum class State : unsigned char {
    kStart,           // before the document, or after its byte-order mark
    kByteOrderMark1,  // after the first byte of a UTF-8 byte-order mark
    kByteOrderMark2,  // after its second
    kText,            // character data, in the prolog or in content
    kOpen,            // after '<'
    kBang,            // after "<!", reading the keyword
    kComment,         // inside "<!--" ... "-->"
    kCdata,           // inside "<![CDATA[" ... "]]>"
    kPiTarget,        // after "<?", reading the target
    kPi,              // inside a processing instruction, up to "?>"
    kXmlDeclaration,  // inside "<?xml ", up to '>'
    kTag,             // inside a start or end tag, outside its values
    kValue,           // inside a quoted value of a tag
    kDoctype,         // inside "<!DOCTYPE", before its subset
    kDoctypeLiteral,  // inside a quoted identifier of it
    kSubset,          // in the internal subset, between declarations
    kSubsetOpen,      // after '<' there
    kDeclaration,     // inside a declaration of the subset
    kLiteral,         // inside a quoted literal of a declaration
    kAfterSubset,     // after the subset's ']', before '>'
    kRefused,
  };
  // The declarations whose contents the scan looks at.
  enum class DeclarationKind : unsigned char { kOther, kAttributes, kEntity };

  // From `next` on, the bytes of text, tags, values and comments that the
  // step would only pass over, and the tags and values they begin and end,
  // in tight loops: most of a catalogue. Returns the first byte left to
  // the step.
  const unsigned char* SkipPlain(const unsigned char* next, const unsigned char* end);
  bool Step(unsigned char c);
  bool Character(unsigned char c);
  bool Keyword();
  bool PiTarget(unsigned char c);
  bool XmlDeclaration();
  bool InTag(unsigned char c);
  bool InDeclaration(unsigned char c);
  bool Namespace(unsigned char c);
  bool CharacterReference(unsigned char c);
  bool Refuse();
  void Leave() { state_ = in_subset_ ? State::kSubset : State::kText; }

  static constexpr std::size_t kWordBytes = 8;           // the longest keyword, "NOTATION"
  static constexpr std::size_t kDeclarationBytes = 200;  // far more than any XML declaration

  const int limit_;
  State state_ = State::kStart;

  // Counts against the limit.
  int attributes_ = 0;  // of the present tag, defaults included
  int defaults_ = 0;    // default values declared by the document type
  int namespaces_ = 0;  // declarations of the whole document

  // Where the document stands.
  bool byte_order_mark_ = false;
  bool at_start_ = false;  // the '<' just read is the document's first byte
  bool root_seen_ = false;
  bool doctype_seen_ = false;
  bool in_subset_ = false;
  bool utf8_ = true;  // else a single-byte encoding: every byte a character

  // Within the present construct.
  unsigned char quote_ = 0;
  unsigned char word_[kWordBytes] = {};
  std::size_t word_length_ = 0;
  char declaration_text_[kDeclarationBytes] = {};
  std::size_t declaration_length_ = 0;
  int run_ = 0;            // closing '-', ']' or '?' just read
  int xmlns_matched_ = 0;  // bytes of "xmlns" just read
  // A character reference under way in an entity value, and its number.
  enum class Reference : unsigned char { kNone, kAmpersand, kHash, kDecimal, kHex };
  Reference reference_ = Reference::kNone;
  char32_t referred_ = 0;
  DeclarationKind declaration_ = DeclarationKind::kOther;

  // A UTF-8 sequence under way.
  int continuation_ = 0;
  char32_t code_ = 0;
  char32_t least_ = 0;
};
