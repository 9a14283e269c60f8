#include "hba/NormalizeSpaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NormalizeSpacesTest, CutsTheTailAndCollapsesSpaces) {
  const struct {
    const char* text;
    const char* expected;
  } rows[] = {
      {"QLE2562   ", "QLE2562"},
      {"Fibre  Channel   HBA", "Fibre Channel HBA"},
      {"1.0~", "1.0"},               // '~' is outside the kept range
      {"2.01\t", "2.01"},
      {"v1\x7f", "v1"},              // DEL
      {"v2\xc3\xa9", "v2"},          // bytes from 0x80 up, taken as signed
      {"x", "x"},
      {"", ""},
      {"   ", " "},                  // the first character is never cut
      {" a ", " a"},
      {"   lead", " lead"},          // runs of spaces collapse at the start too
      {"a\t\tb", "a\t\tb"},          // TABs are never collapsed
      {"~~~", "~"},
      {"a} ", "a}"},                 // '}' is the last kept character
  };
  for (const auto& row : rows) {
    std::vector<char> text(row.text, row.text + std::string(row.text).size() + 1);
    NormalizeSpaces(text.data());
    EXPECT_STREQ(text.data(), row.expected) << '"' << row.text << '"';
  }
}

}  // namespace
