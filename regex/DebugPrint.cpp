// Debug printing of the narrow twin: Pattern::print dumps the node graph on
// standard output (each node class writes its own line, see NodeModel.h), and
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

#include "regex/DebugPrint.h"

#include "regex/NodeModel.h"
#include "regex/Pattern.h"

namespace {

// Size of each renderer's static buffer.
constexpr std::size_t kRenderBufferSize = 1024;
constexpr unsigned kByteValues = 256;

char classBuffer[kRenderBufferSize];
char charBuffer[kRenderBufferSize];

// Appends to a buffer of `size` bytes at a running position, always keeping
// room for the terminating NUL; the position is written back when done.
struct RenderBuffer {
  RenderBuffer(char* buffer, std::size_t bufferSize, std::size_t& runningPosition)
      : text(buffer), size(bufferSize), position(runningPosition), written(runningPosition) {}
  RenderBuffer(const RenderBuffer&) = delete;
  RenderBuffer& operator=(const RenderBuffer&) = delete;
  ~RenderBuffer() { written = position; }

  char* text;
  std::size_t size;
  std::size_t position;
  std::size_t& written;

  void put(const char* s) {
    if (size == 0) return;
    while (*s != '\0' && position + 1 < size) text[position++] = *s++;
    text[position < size ? position : size - 1] = '\0';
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

}  // namespace

void appendClassChar(char* buffer, std::size_t size, std::size_t& position, unsigned char value) {
  RenderBuffer out(buffer, size, position);
  const char c = static_cast<char>(value);
  // strchr also finds the terminating NUL, which is no character to escape.
  if (c != '\0' && std::strchr("()-[\\]", c) != nullptr) out.putChar('\\');
  out.putChar(c);
}

namespace {
// Minimum run length written as first-last.
constexpr unsigned kRangeRun = 3;
}  // namespace

void appendClassRun(char* buffer, std::size_t size, std::size_t& position, unsigned char first,
                    unsigned char last, bool hexadecimal, bool ranges) {
  RenderBuffer out(buffer, size, position);
  const unsigned count = last >= first ? static_cast<unsigned>(last - first) + 1 : 0;
  if (count == 0) return;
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
    appendClassChar(out.text, out.size, out.position, first);
    out.putChar('-');
    appendClassChar(out.text, out.size, out.position, last);
    return;
  }
  for (unsigned value = first; value <= last; ++value) {
    appendClassChar(out.text, out.size, out.position, static_cast<unsigned char>(value));
  }
}

void appendClassRanges(char* buffer, std::size_t size, std::size_t& position, const std::map<char, bool>& vals,
                       unsigned char from, unsigned char to, bool hexadecimal, bool ranges) {
  bool inRun = false;
  unsigned runStart = from;
  for (unsigned value = from; value <= to; ++value) {
    if (isMember(vals, value)) {
      if (!inRun) runStart = value;
      inRun = true;
    } else if (inRun) {
      appendClassRun(buffer, size, position, static_cast<unsigned char>(runStart),
                     static_cast<unsigned char>(value - 1), hexadecimal, ranges);
      inRun = false;
    }
  }
  if (inRun) appendClassRun(buffer, size, position, static_cast<unsigned char>(runStart), to, hexadecimal, ranges);
}

namespace {

struct Span {
  unsigned char from;
  unsigned char to;
  bool ranges;
};

void renderClass(char* buffer, const std::map<char, bool>& vals, bool inverted) {
  std::size_t position = 0;
  RenderBuffer out(buffer, kRenderBufferSize, position);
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
  for (const Span& s : hexSpans) {
    appendClassRanges(out.text, out.size, out.position, vals, s.from, s.to, true, true);
  }
  const Span charSpans[] = {{33, 47, false}, {48, 57, true},   {58, 64, false},  {65, 90, true},
                            {91, 96, false}, {97, 122, true}, {123, 127, false}};
  for (const Span& s : charSpans) {
    appendClassRanges(out.text, out.size, out.position, vals, s.from, s.to, false, s.ranges);
  }
  out.put("]");
}

}  // namespace

void Pattern::print() {
  std::printf("Pattern(%s):\n", patternText().c_str());
  if (head() != nullptr) head()->print(1);
}

const char* classToString(const std::map<char, bool>& vals, bool inverted, bool tryComplement) {
  renderClass(classBuffer, vals, inverted);
  if (tryComplement) {
    std::map<char, bool> complement;
    for (unsigned value = 0; value < kByteValues; ++value) {
      if (!isMember(vals, value)) complement[static_cast<char>(value)] = true;
    }
    char saved[kRenderBufferSize];
    std::memcpy(saved, classBuffer, kRenderBufferSize);
    renderClass(classBuffer, complement, !inverted);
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
