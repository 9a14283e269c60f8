/*
 * Turns fuzz bytes into wide texts by one of three routes chosen by a selector byte. SplitTwoTexts
 * splits an input into two byte texts, and the caller widens them afterwards.
 */
#include "fuzz/VersionInput.h"

#include <cstring>

#include "component/TextHelpers.h"

namespace fuzzsupport {

namespace {
constexpr std::uint8_t kCatalogueSelector = 'c';
constexpr std::uint8_t kRawWideSelector = 'w';
constexpr std::size_t kRawUnitBytes = 4;
}  // namespace

// Any byte other than 'c' and 'w', including NUL, falls to the tool-output route.
Widening WideningOf(std::uint8_t selector) {
  if (selector == kCatalogueSelector) return Widening::kCatalogue;
  if (selector == kRawWideSelector) return Widening::kRawWide;
  return Widening::kToolOutput;
}

std::wstring Widen(Widening route, const std::uint8_t* data, std::size_t size) {
  std::wstring wide;
  switch (route) {
    case Widening::kCatalogue:
      for (std::size_t i = 0; i < size; ++i) {
        // Going through signed char makes bytes 0x80 to 0xFF negative; for example, 0xE9 becomes
        // -23 where wchar_t is signed.
        wide.push_back(static_cast<wchar_t>(static_cast<signed char>(data[i])));
      }
      break;
    case Widening::kRawWide:
      // Trailing bytes that do not fill a whole unit are dropped: 10 bytes give two characters.
      for (std::size_t i = 0; i + kRawUnitBytes <= size; i += kRawUnitBytes) {
        std::uint32_t unit = 0;
        // memcpy places the four bytes into the unit in host byte order, with no alignment needed.
        std::memcpy(&unit, data + i, kRawUnitBytes);
        wide.push_back(static_cast<wchar_t>(unit));
      }
      break;
    case Widening::kToolOutput: {
      // Texts of records and tool output are NUL-terminated C texts.
      const std::string narrow(reinterpret_cast<const char*>(data), size);
      // Bytes after an embedded NUL never reach the result.
      wide = ToWide(narrow.c_str());
      break;
    }
  }
  return wide;
}

std::wstring Widen(Widening route, const std::string& bytes) {
  return Widen(route, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TwoTexts SplitTwoTexts(const std::uint8_t* data, std::size_t size) {
  TwoTexts texts;
  // data[0] is read without a check, hence the size precondition; a size of 1 leaves both texts
  // empty.
  texts.route = WideningOf(data[0]);
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t feed = rest.find('\n');
  texts.first = rest.substr(0, feed);
  // "a\nb\nc" gives "a" and "b\nc"; with no line feed, the second text stays empty.
  if (feed != std::string::npos) texts.second = rest.substr(feed + 1);
  return texts;
}

}  // namespace fuzzsupport
