// Version splitting and comparison: the action a firmware item gets depends
// on nothing else.

#include "component/VersionParts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/vendors/QLogicComp.h"
#include "tests/support/Namespace.h"

namespace {

struct SplitCase {
  const wchar_t* text;
  std::vector<std::wstring> parts;
};

TEST(VersionPartsTest, SplitsAtEveryDelimiterAndDropsOnlyAnEmptyRest) {
  const SplitCase cases[] = {
      {L"4.2.0", {L"4", L"2", L"0"}},
      {L"4..2", {L"4", L"", L"2"}},
      {L"4.2.", {L"4", L"2"}},
      {L".4", {L"", L"4"}},
      {L"4", {L"4"}},
      {L"", {}},
      {L".", {L""}},
      {L"..", {L"", L""}},
      {L"v1.2 beta", {L"v1", L"2 beta"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(VersionParts(c.text, L'.').GetParts(), c.parts) << c.text;
  }
}

TEST(VersionPartsTest, SplitsAtTheDelimiterItIsGiven) {
  const std::vector<std::wstring> expected = {L"1.2", L"3"};
  EXPECT_EQ(VersionParts(L"1.2-3", L'-').GetParts(), expected);
}

struct CompareCase {
  const wchar_t* first;
  const wchar_t* second;
  int expected;
};

// One row per behaviour; every row is also checked the other way round,
// where the result must be the opposite.
const CompareCase kCompareCases[] = {
    {L"1.2", L"1.2", 0},
    {L"1.10", L"1.9", 1},                // numbers, not texts
    {L"1.02", L"1.2", 0},                // leading zeros carry no value
    {L"1.2", L"1.2.0", -1},              // the shorter version is older
    {L"1.2.", L"1.2", 0},                // a trailing empty part is dropped
    {L"1..2", L"1.0.2", -1},             // the empty part compares as text
    {L"", L"1", -1},
    {L"", L"", 0},
    {L"2.0a", L"2.0b", -1},              // texts
    {L"10", L"9a", -1},                  // 9a is not a number: texts
    {L"A.1", L"a.1", -1},                // texts are case-sensitive
    {L"+1", L"1", -1},                   // a sign makes a text
    {L" 1", L"1", -1},                   // so does a blank
    {L"0", L"000", 0},
    // Numbers beyond the 32-bit range compare by value, not wrapped or
    // clamped.
    {L"2147483648", L"2147483647", 1},
    {L"4294967296", L"1", 1},            // would wrap to 0
    {L"4294967297", L"2", 1},            // would wrap to 1
    {L"99999999999999999999", L"99999999999999999998", 1},  // would clamp
    {L"0000000000002147483648", L"2147483648", 0},
    {L"00000000000000000009", L"10", -1},
    {L"1.4294967296", L"1.0", 1},
};

TEST(VersionPartsTest, ComparesPartByPart) {
  for (const CompareCase& c : kCompareCases) {
    EXPECT_EQ(VersionParts(c.first, L'.').Compare(VersionParts(c.second, L'.')), c.expected)
        << c.first << " against " << c.second;
    EXPECT_EQ(VersionParts(c.second, L'.').Compare(VersionParts(c.first, L'.')), -c.expected)
        << c.second << " against " << c.first;
  }
}

TEST(VersionPartsTest, CompareVersionsSplitsBothTextsAtTheDot) {
  REQUIRE_PRIVATE_VAR();
  QLogicComp::CComponent component;
  for (const CompareCase& c : kCompareCases) {
    EXPECT_EQ(component.CompareVersions(c.first, c.second), c.expected)
        << c.first << " against " << c.second;
  }
}

}  // namespace
