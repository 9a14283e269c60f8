/*
 * Finds an already upper-cased needle in a wide text by folding each compared text character, and
 * stops at the first full match.
 */
#include "component/WideCase.h"

bool ContainsUpperCased(const std::wstring& text, const std::wstring& upper_needle) {
  if (upper_needle.size() > text.size()) return false;
  // The size check above keeps this from wrapping; a 5-character text and a 2-character needle try
  // starts 0 to 3.
  const std::size_t last_start = text.size() - upper_needle.size();
  for (std::size_t start = 0; start <= last_start; ++start) {
    std::size_t k = 0;
    while (k < upper_needle.size() && FoldUpper(text[start + k]) == upper_needle[k]) ++k;
    if (k == upper_needle.size()) return true;
  }
  return false;
}
