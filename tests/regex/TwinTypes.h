// The two twins as test type parameters: typed tests run the same body over
// Pattern/Matcher with std::string and UPattern/UMatcher with std::wstring.
#pragma once

#include <string>
#include <vector>

#include "TwinHelpers.h"
#include "regex/Pattern.h"
#include "regex/UPattern.h"

namespace regex_test {

// withStandIns: the text as the twin reads a table row that stands for
// characters from 256 up with "W", "K" and "Z" (widenWithStandIns); the
// narrow twin keeps those bytes.
struct NarrowTwin {
  using PatternT = Pattern;
  using MatcherT = Matcher;
  using String = std::string;
  static String text(const std::string& bytes) { return bytes; }
  static String withStandIns(const std::string& bytes) { return bytes; }
  static std::string bytes(const String& text) { return text; }
};

struct WideTwin {
  using PatternT = UPattern;
  using MatcherT = UMatcher;
  using String = std::wstring;
  static String text(const std::string& bytes) { return widen(bytes); }
  static String withStandIns(const std::string& bytes) { return widenWithStandIns(bytes); }
  static std::string bytes(const String& text) { return narrow(text); }
};

template <class Twin>
std::vector<std::string> bytesOf(const std::vector<typename Twin::String>& texts) {
  std::vector<std::string> result;
  for (const auto& t : texts) result.push_back(Twin::bytes(t));
  return result;
}

}  // namespace regex_test
