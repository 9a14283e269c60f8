// ToWide, RunCommand, SplitLines and ToUpper.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/TextHelpers.h"
#include "tests/component/TestComponent.h"
#include "tests/support/Namespace.h"

namespace {

TEST(TextHelpers, ToWideWidensAsciiAndStopsAtUnconvertibleBytes) {
  EXPECT_EQ(ToWide(""), L"");
  EXPECT_EQ(ToWide("1.0.2"), L"1.0.2");
  // The default locale converts 7-bit bytes only.
  EXPECT_EQ(ToWide("ab\xC3\xA9z"), L"ab");
}

TEST(TextHelpers, RunCommandReturnsTheWholeOutput) {
  EXPECT_EQ(RunCommand("true"), "");
  EXPECT_EQ(RunCommand("printf 'a\\nb\\n'"), "a\nb\n");
  const std::string long_line(300, 'x');
  EXPECT_EQ(RunCommand("printf '%0300d\\n' 0 | tr 0 x"), long_line + "\n");
  // Every byte is kept, NUL bytes and what follows them included.
  EXPECT_EQ(RunCommand("printf 'a\\000b\\nc'"), std::string("a\0b\nc", 5));
  // A command that fails returns what it printed; its status is not read.
  EXPECT_EQ(RunCommand("echo partial; exit 3"), "partial\n");
  EXPECT_EQ(RunCommand("/nonexistent/tool 2>/dev/null"), "");
}

TEST(TextHelpers, ToUpperFoldsAsciiLettersOnly) {
  REQUIRE_PRIVATE_VAR();
  TestComponent component;
  EXPECT_EQ(component.ToUpper(L"1077.2532.abcd"), L"1077.2532.ABCD");
  EXPECT_EQ(component.ToUpper(L""), L"");
  const std::wstring other = {L'\u00e9', L'z', static_cast<wchar_t>(-61)};
  EXPECT_EQ(component.ToUpper(other),
            (std::wstring{L'\u00e9', L'Z', static_cast<wchar_t>(-61)}));
}

TEST(TextHelpers, SplitLinesCutsAtEachLineEnd) {
  struct Row {
    const char* text;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a\r", "b\r"}},
  };
  for (const Row& row : rows) EXPECT_EQ(SplitLines(row.text), row.lines) << row.text;
}

}  // namespace
