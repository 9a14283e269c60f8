// The inline case folding gives the C library's results: every character of
// a wide range (negative values from bytes widened with their sign, ASCII,
// Latin-1 and beyond) folds as towlower and towupper fold it, and the
// comparison and search agree with wcscasecmp and with a search in the
// upper-cased text.

#include "component/WideCase.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <cwctype>
#include <string>

namespace {

// Beyond Latin-1 and a little further: the ranges whose case the C library
// knows or does not know in the locale the system runs in.
constexpr int kFirstChar = -300;
constexpr int kLastChar = 0x600;

TEST(WideCaseTest, FoldsAsTheCLibraryDoes) {
  for (int value = kFirstChar; value <= kLastChar; ++value) {
    const wchar_t c = static_cast<wchar_t>(value);
    EXPECT_EQ(FoldLower(c), static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)))) << value;
    EXPECT_EQ(FoldUpper(c), static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)))) << value;
  }
}

std::wstring Upper(const std::wstring& text) {
  std::wstring upper = text;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return upper;
}

TEST(WideCaseTest, CompareAndSearchAgreeWithTheCLibrary) {
  const struct {
    std::wstring a;
    std::wstring b;
  } rows[] = {
      {L"1077.2532.1077.015D", L"1077.2532.1077.015d"},
      {L"1077.2532.1077.015D", L"1077.2532.1077.015E"},
      {L"1077.2532", L"1077.2532.1077.015D"},
      {L"", L""},
      {L"", L"x"},
      {L"PCI:1077.2532.1077.015d:QLE", L"1077.2532.1077.015D"},
      {L"x1077.2532.1077.015Dx", L"1077.2532.1077.015d"},
      {std::wstring(1, static_cast<wchar_t>(-61)) + L"A", std::wstring(1, static_cast<wchar_t>(-61)) + L"a"},
      {L"[\\]^_`{", L"[\\]^_`{"},
      {L"@", L"`"},  // neighbours of the letters are no letters
  };
  for (const auto& row : rows) {
    EXPECT_EQ(EqualIgnoringCase(row.a, row.b), wcscasecmp(row.a.c_str(), row.b.c_str()) == 0)
        << row.a.size() << " " << row.b.size();
    for (const auto& [text, needle] : {std::pair(row.a, row.b), std::pair(row.b, row.a)}) {
      EXPECT_EQ(ContainsUpperCased(text, Upper(needle)),
                Upper(text).find(Upper(needle)) != std::wstring::npos)
          << text.size() << " " << needle.size();
    }
  }
}

}  // namespace
