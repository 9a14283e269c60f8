// Debug printing of the narrow twin: Pattern::print dumps the node graph on
// standard output (each node class writes its own line, see NFANode.h), and
// two renderers turn a class's member set, or one character, into readable
// text in a static buffer.
//
// classToString writes the special members first (space, NUL, tab, CR, LF,
// FF), then the other control characters and the high bytes in hexadecimal
// with ranges, then the printable characters span by span (ranges only
// within digits, upper-case and lower-case letters). With tryComplement it
// also renders the complement over 0 to 255 with the inversion flipped and
// keeps whichever text is not longer. Writing stops at the buffer's end, so
// no member set can overflow it.
#include <cstdio>
#include <cstring>

#include "regex/NFANode.h"
#include "regex/Pattern.h"

namespace {

// Size of each renderer's static buffer.
constexpr std::size_t kRenderBufferSize = 1024;
constexpr unsigned kByteValues = 256;

char classBuffer[kRenderBufferSize];
char charBuffer[kRenderBufferSize];

// Appends to a renderer's buffer at a running position, always keeping room
// for the terminating NUL.
struct RenderBuffer {
  char* text;
  std::size_t position;

  void put(const char* s) {
    while (*s != '\0' && position + 1 < kRenderBufferSize) text[position++] = *s++;
    text[position] = '\0';
  }
  void putChar(char c) {
    const char s[2] = {c, '\0'};
    if (c == '\0') return;
    put(s);
  }
  void putHex(unsigned value) {
    char s[8];
    std::snprintf(s, sizeof s, "\\x%02X", value & 0xFFU);
    put(s);
  }
};

bool isMember(const std::map<char, bool>& vals, unsigned value) {
  return vals.count(static_cast<char>(static_cast<unsigned char>(value))) != 0;
}

void appendClassChar(RenderBuffer& out, unsigned value) {
  const char c = static_cast<char>(value);
  if (std::strchr("()-[\\]", c) != nullptr) out.putChar('\\');
  out.putChar(c);
}

// Minimum run length written as first-last.
constexpr unsigned kRangeRun = 3;

void appendClassRun(RenderBuffer& out, unsigned first, unsigned last, bool hexadecimal, bool ranges) {
  const unsigned count = last - first + 1;
  if (hexadecimal) {
    out.putHex(first);
    if (count == 2) out.putHex(last);
    if (count >= kRangeRun) {
      out.putChar('-');
      out.putHex(last);
    }
    return;
  }
  if (count >= kRangeRun && ranges) {
    appendClassChar(out, first);
    out.putChar('-');
    appendClassChar(out, last);
    return;
  }
  for (unsigned value = first; value <= last; ++value) appendClassChar(out, value);
}

void appendClassRanges(RenderBuffer& out, const std::map<char, bool>& vals, unsigned from, unsigned to,
                       bool hexadecimal, bool ranges) {
  bool inRun = false;
  unsigned runStart = from;
  for (unsigned value = from; value <= to; ++value) {
    if (isMember(vals, value)) {
      if (!inRun) runStart = value;
      inRun = true;
    } else if (inRun) {
      appendClassRun(out, runStart, value - 1, hexadecimal, ranges);
      inRun = false;
    }
  }
  if (inRun) appendClassRun(out, runStart, to, hexadecimal, ranges);
}

struct Span {
  unsigned from;
  unsigned to;
  bool ranges;
};

void renderClass(RenderBuffer& out, const std::map<char, bool>& vals, bool inverted) {
  out.position = 0;
  out.put("[");
  if (inverted) out.put("^");
  struct Special {
    char member;
    const char* text;
  };
  const Special specials[] = {{' ', " "}, {'\0', "\\0"}, {'\t', "\\t"}, {'\r', "\\r"}, {'\n', "\\n"}, {'\f', "\\f"}};
  for (const Special& special : specials) {
    if (vals.count(special.member) != 0) out.put(special.text);
  }
  const Span hexSpans[] = {{1, 8, true}, {11, 11, true}, {14, 31, true}, {128, 255, true}};
  for (const Span& s : hexSpans) appendClassRanges(out, vals, s.from, s.to, true, true);
  const Span charSpans[] = {{33, 47, false}, {48, 57, true},   {58, 64, false},  {65, 90, true},
                            {91, 96, false}, {97, 122, true}, {123, 127, false}};
  for (const Span& s : charSpans) appendClassRanges(out, vals, s.from, s.to, false, s.ranges);
  out.put("]");
}

}  // namespace

void Pattern::print() {
  std::printf("Pattern(%s):\n", patternText().c_str());
  if (head() != nullptr) head()->print(1);
}

const char* classToString(const std::map<char, bool>& vals, bool inverted, bool tryComplement) {
  RenderBuffer out{classBuffer, 0};
  renderClass(out, vals, inverted);
  if (tryComplement) {
    std::map<char, bool> complement;
    for (unsigned value = 0; value < kByteValues; ++value) {
      if (!isMember(vals, value)) complement[static_cast<char>(value)] = true;
    }
    char saved[kRenderBufferSize];
    std::memcpy(saved, classBuffer, kRenderBufferSize);
    renderClass(out, complement, !inverted);
    if (std::strlen(classBuffer) > std::strlen(saved)) std::memcpy(classBuffer, saved, kRenderBufferSize);
  }
  return classBuffer;
}

const char* charToString(char c) {
  const auto value = static_cast<unsigned char>(c);
  // Below this value a character is a control character.
  constexpr unsigned char kFirstPrintable = 32;
  constexpr unsigned char kFirstHighByte = 0x80;
  switch (c) {
    case '\0': std::snprintf(charBuffer, kRenderBufferSize, "\\0"); break;
    case '\r': std::snprintf(charBuffer, kRenderBufferSize, "\\r"); break;
    case '\t': std::snprintf(charBuffer, kRenderBufferSize, "\\t"); break;
    case '\n': std::snprintf(charBuffer, kRenderBufferSize, "\\n"); break;
    case '\f': std::snprintf(charBuffer, kRenderBufferSize, "\\f"); break;
    default:
      if (value < kFirstPrintable || value >= kFirstHighByte) {
        std::snprintf(charBuffer, kRenderBufferSize, "0x%02X", value);
      } else {
        std::snprintf(charBuffer, kRenderBufferSize, "%c", c);
      }
  }
  return charBuffer;
}
