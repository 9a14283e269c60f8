#pragma once
// Case-insensitive work on wide texts, as towlower and towupper define it,
// with the ASCII range folded inline: catalogue lookups compare every
// adapter's key with every catalogue device (64 adapters and 10,000 devices
// make 640,000 comparisons), and a library call per character made them the
// costliest part of a run. The results are those of the C library's
// functions in the locale the system runs in.

#include <cstdint>
#include <cwctype>
#include <string>

namespace widecase_internal {
// Characters below this are ASCII, folded by arithmetic. Negative values
// (bytes widened with their sign) are not.
constexpr std::uint32_t kAsciiEnd = 0x80;
constexpr wchar_t kCaseDistance = L'a' - L'A';
inline bool IsAscii(wchar_t c) { return static_cast<std::uint32_t>(c) < kAsciiEnd; }
}  // namespace widecase_internal

// Inline: they run once per character of every comparison.
inline wchar_t FoldLower(wchar_t c) {
  using namespace widecase_internal;
  if (!IsAscii(c)) return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return c >= L'A' && c <= L'Z' ? c + kCaseDistance : c;
}

inline wchar_t FoldUpper(wchar_t c) {
  using namespace widecase_internal;
  if (!IsAscii(c)) return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return c >= L'a' && c <= L'z' ? c - kCaseDistance : c;
}

// True when the texts are equal once every character is folded to lower
// case: wcscasecmp(a, b) == 0 for texts without NUL characters (folding maps
// one character to one, so equal texts have equal lengths).
// Inline as well: the lookup calls it once per catalogue device and adapter.
// Compared from the end: catalogue keys of one vendor share their leading
// groups and differ in the last.
inline bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i] && FoldLower(a[i]) != FoldLower(b[i])) return false;
  }
  return true;
}

// True when `upper_needle`, already folded to upper case, occurs in `text`
// folded to upper case (an empty needle occurs in every text), without
// building the folded text.
bool ContainsUpperCased(const std::wstring& text, const std::wstring& upper_needle);
