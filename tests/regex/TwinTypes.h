// The two twins as test type parameters: typed tests run the same body over
// Pattern/Matcher with std::string and UPattern/UMatcher with std::wstring.
#pragma once

#include <string>
#include <vector>

#include "TwinHelpers.h"
#include "regex/Pattern.h"
#include "regex/UPattern.h"

namespace regex_test {

struct NarrowTwin {
  using PatternT = Pattern;
  using MatcherT = Matcher;
  using String = std::string;
  static String text(const std::string& bytes) { return bytes; }
  static std::string bytes(const String& text) { return text; }
};

struct WideTwin {
  using PatternT = UPattern;
  using MatcherT = UMatcher;
  using String = std::wstring;
  static String text(const std::string& bytes) { return widen(bytes); }
  static std::string bytes(const String& text) { return narrow(text); }
};

template <class Twin>
std::vector<std::string> bytesOf(const std::vector<typename Twin::String>& texts) {
  std::vector<std::string> result;
  for (const auto& t : texts) result.push_back(Twin::bytes(t));
  return result;
}

}  // namespace regex_test
