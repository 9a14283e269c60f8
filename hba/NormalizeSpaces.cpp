#include "hba/NormalizeSpaces.h"

#include <cstddef>
#include <cstring>

namespace {

// Characters a text may end with: '!' to '}'. Bytes are taken as signed,
// so every byte from 0x80 up falls outside as well as '~' and DEL.
constexpr signed char kFirstKept = 0x21;
constexpr signed char kLastKept = 0x7D;

bool IsKept(char c) {
  const signed char value = static_cast<signed char>(c);
  return value >= kFirstKept && value <= kLastKept;
}

}  // namespace

void NormalizeSpaces(char* text) {
  const std::size_t length = std::strlen(text);
  if (length == 0) return;

  // Trailing cut. The first character is never looked at, so a text is
  // never cut to nothing.
  std::size_t end = 1;
  for (std::size_t i = length - 1; i >= 1; --i) {
    if (IsKept(text[i])) {
      end = i + 1;
      break;
    }
  }
  text[end] = '\0';

  // Space collapse: a space that follows a space is dropped.
  std::size_t out = 1;
  for (std::size_t in = 1; in < end; ++in) {
    if (text[in] == ' ' && text[out - 1] == ' ') continue;
    text[out++] = text[in];
  }
  text[out] = '\0';
}
