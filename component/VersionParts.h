#pragma once
// A version text cut at its delimiter into parts, and the part-by-part
// comparison that decides whether a firmware item is an upgrade, a downgrade
// or a rewrite.
//
// Parts that both consist wholly of decimal digits compare by their numeric
// value, whatever their length (leading zeros carry no value); any other pair
// of parts compares as wide texts, character value by character value. The
// version that runs out of parts first is the older one, unless both end
// together.

#include <string>
#include <vector>

class VersionParts {
 public:
  // Cuts `text` at every `delimiter`. Empty parts between delimiters are
  // kept; an empty rest after the last delimiter is not (so "4.2." gives 4
  // and 2, and the empty text gives no part at all).
  VersionParts(const std::wstring& text, wchar_t delimiter);

  std::vector<std::wstring> GetParts() const;

  // 1 when this version is newer than `other`, -1 when it is older, 0 when
  // they are equal.
  int Compare(const VersionParts& other) const;

 private:
  std::vector<std::wstring> parts;
};

// The separator of the parts of every version text the component compares.
constexpr wchar_t kVersionDelimiter = L'.';
