#include "component/VersionParts.h"

#include <cwchar>

#include "component/CBaseCmp.h"
#include "regex/UPattern.h"

namespace {

// A part that this pattern matches as a whole is a number.
const wchar_t* const kAllDigitsPattern = L"\\d+";
constexpr unsigned long kNoFlags = 0;

bool IsAllDigits(const std::wstring& part) {
  return UPattern::matches(kAllDigitsPattern, part, kNoFlags);
}

int Sign(int value) { return (value > 0) - (value < 0); }

// Compares two all-digit parts by the numbers they write, without any limit
// on their length, so that no part wraps or saturates a machine integer.
int CompareDigitRuns(const std::wstring& a, const std::wstring& b) {
  // Leading zeros write no value: skip them, then the longer run is the
  // larger number, and runs of one length compare digit by digit.
  const size_t a_start = a.find_first_not_of(L'0');
  const size_t b_start = b.find_first_not_of(L'0');
  const std::wstring a_digits = a_start == std::wstring::npos ? L"" : a.substr(a_start);
  const std::wstring b_digits = b_start == std::wstring::npos ? L"" : b.substr(b_start);
  if (a_digits.size() != b_digits.size()) {
    return a_digits.size() < b_digits.size() ? -1 : 1;
  }
  return Sign(a_digits.compare(b_digits));
}

}  // namespace

VersionParts::VersionParts(const std::wstring& text, wchar_t delimiter) {
  size_t start = 0;
  for (size_t found = text.find(delimiter, start); found != std::wstring::npos;
       found = text.find(delimiter, start)) {
    parts.push_back(text.substr(start, found - start));
    start = found + 1;
  }
  if (start < text.size()) parts.push_back(text.substr(start));
}

std::vector<std::wstring> VersionParts::GetParts() const { return parts; }

int VersionParts::Compare(const VersionParts& other) const {
  for (size_t i = 0;; ++i) {
    const bool mine = i < parts.size();
    const bool theirs = i < other.parts.size();
    if (!mine) return theirs ? -1 : 0;
    if (!theirs) return 1;

    const std::wstring& a = parts[i];
    const std::wstring& b = other.parts[i];
    const int order = IsAllDigits(a) && IsAllDigits(b)
                          ? CompareDigitRuns(a, b)
                          : Sign(std::wcscmp(a.c_str(), b.c_str()));
    if (order != 0) return order;
  }
}

int CBaseCmp::CompareVersions(const std::wstring& first, const std::wstring& second) {
  return VersionParts(first, kVersionDelimiter)
      .Compare(VersionParts(second, kVersionDelimiter));
}
