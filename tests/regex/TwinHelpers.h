// Helpers that run one table row through both twins of the engine: the
// narrow Pattern over the row's bytes, and the wide UPattern over the same
// text widened byte by byte (so 0x00 to 0xFF keep their values).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "regex/Pattern.h"
#include "regex/UPattern.h"

namespace regex_test {

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

// The text widened with stand-ins for characters from 256 up: "W" becomes
// U+0100 (Latin capital A with macron), "K" the Kelvin sign U+212A (which
// Unicode folds to "k") and "Z" U+1F600; every other byte keeps its value.
std::wstring widenWithStandIns(const std::string& text);

// Every text of up to `maxPieces` pieces, and some longer random ones.
std::vector<std::string> textsOf(const std::vector<std::string>& pieces, std::size_t maxPieces);
// The characters of an alphabet, one piece each.
std::vector<std::string> charsOf(const std::string& alphabet);

// Which twins a row applies to.
enum class Twins { kBoth, kNarrowOnly, kWideOnly };

// Outcome of compiling a pattern and running one operation, in narrow form.
struct Outcome {
  bool compiled = false;
  bool matched = false;
  std::string group0;
  int start = -1;
  int end = -1;
  std::vector<std::string> groups;  // groups(true)
  std::string stderrText;           // what the compile wrote on standard error
  bool operator==(const Outcome& other) const;
};

Outcome wholeMatchNarrow(const std::string& pattern, unsigned long flags, const std::string& text);
Outcome wholeMatchWide(const std::string& pattern, unsigned long flags, const std::string& text);
Outcome findNarrow(const std::string& pattern, unsigned long flags, const std::string& text);
Outcome findWide(const std::string& pattern, unsigned long flags, const std::string& text);

// Runs body on a thread of its own with a stack of the given size, so that
// tests of the stack limit do not depend on the main thread's stack limit.
void runOnStack(std::size_t stackBytes, const std::function<void()>& body);

// Number of syntax-error reports in a stderr capture.
int reportCount(const std::string& stderrText);

// Pretty text of a byte string for failure messages.
std::string printable(const std::string& text);

}  // namespace regex_test
