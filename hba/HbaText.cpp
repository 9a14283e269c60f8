/*
 * Turns HBA record bytes into strings: a WWN as colon-separated hex pairs, and a fixed-width field
 * cut at its first NUL or its width.
 */
#include "hba/HbaText.h"

#include <cstdio>
#include <cstring>

namespace {
// Two hexadecimal digits per byte, seven colons, the terminator.
constexpr std::size_t kWwnTextSize = 3 * kHbaWwnSize;
}  // namespace

std::string FormatWwn(const HBA_UINT8* wwn) {
  char text[kWwnTextSize];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", wwn[0], wwn[1],
                wwn[2], wwn[3], wwn[4], wwn[5], wwn[6], wwn[7]);
  return text;
}

std::string FieldText(const char* field, std::size_t width) {
  // strnlen stops at width, so an unterminated 8-byte field yields all 8 bytes.
  return std::string(field, strnlen(field, width));
}
