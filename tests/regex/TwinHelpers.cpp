/*
 * Converts table-row bytes to wide text and back, builds sets of test texts from pieces, and runs
 * one pattern through either the narrow Pattern or the wide UPattern. The four public entry points
 * differ only in engine and operation, and all funnel into run. run gathers group 0, its bounds
 * and groups(true) into an Outcome in narrow form, so results from both engines compare with ==.
 * Compile reports on standard error are captured into the Outcome for reportCount.
 */
#include "TwinHelpers.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <random>

namespace regex_test {

std::wstring widen(const std::string& text) {
  std::wstring wide;
  for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

std::string narrow(const std::wstring& text) {
  std::string bytes;
  // Characters above 255 do not survive the cast, so narrow(widen(s)) == s holds for every s, but
  // widen(narrow(w)) == w does not.
  for (wchar_t c : text) bytes.push_back(static_cast<char>(c));
  return bytes;
}

std::wstring widenWithStandIns(const std::string& text) {
  std::wstring wide;
  for (char c : text) {
    switch (c) {
      case 'W':
        wide.push_back(L'\u0100');
        break;
      case 'K':
        wide.push_back(L'\u212A');
        break;
      case 'Z':
        wide.push_back(static_cast<wchar_t>(0x1F600));
        break;
      default:
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        break;
    }
  }
  return wide;
}

std::vector<std::string> textsOf(const std::vector<std::string>& pieces, std::size_t maxPieces) {
  // Breadth-first enumeration in which texts grows while it is indexed and counts[i] holds the
  // piece count of texts[i]. With pieces {"a","b"} and maxPieces 2 this gives "", "a", "b", "aa",
  // "ab", "ba", "bb".
  std::vector<std::string> texts{""};
  std::vector<std::size_t> counts{0};
  for (std::size_t begin = 0; begin < texts.size(); ++begin) {
    if (counts[begin] == maxPieces) continue;
    for (const std::string& piece : pieces) {
      texts.push_back(texts[begin] + piece);
      counts.push_back(counts[begin] + 1);
    }
  }
  // The fixed seed makes the 30 extra texts identical on every run. Each has maxPieces+1 to
  // maxPieces+48 pieces, so all are longer than the enumerated ones.
  std::mt19937 random(7);
  for (int n = 0; n < 30; ++n) {
    std::string text;
    const std::size_t count = maxPieces + 1 + random() % 48;
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    texts.push_back(text);
  }
  return texts;
}

std::vector<std::string> charsOf(const std::string& alphabet) {
  std::vector<std::string> pieces;
  for (char c : alphabet) pieces.emplace_back(1, c);
  return pieces;
}

// stderrText is left out, so the two engines can word their reports differently and still compare
// equal.
bool Outcome::operator==(const Outcome& other) const {
  return compiled == other.compiled && matched == other.matched && group0 == other.group0 &&
         start == other.start && end == other.end && groups == other.groups;
}

namespace {

enum class Operation { kWhole, kFind };

template <class PatternT, class Convert>
Outcome run(const typename Convert::String& pattern, unsigned long flags,
            const typename Convert::String& text, Operation operation) {
  Outcome outcome;
  // Only the compile is captured, so stderrText holds just the compile's reports.
  testing::internal::CaptureStderr();
  PatternT* compiled = PatternT::compile(pattern, flags);
  outcome.stderrText = testing::internal::GetCapturedStderr();
  // A failed compile leaves the defaults: matched false, start and end -1, and no groups.
  if (compiled == nullptr) return outcome;
  outcome.compiled = true;
  auto* matcher = compiled->createMatcher(text);
  outcome.matched = operation == Operation::kWhole ? matcher->matches() : matcher->findFirst();
  outcome.group0 = Convert::toNarrow(matcher->group(0));
  outcome.start = matcher->groupStart(0);
  outcome.end = matcher->groupEnd(0);
  for (const auto& g : matcher->groups(true)) outcome.groups.push_back(Convert::toNarrow(g));
  delete matcher;
  delete compiled;
  return outcome;
}

struct NarrowConvert {
  using String = std::string;
  static std::string toNarrow(const std::string& s) { return s; }
};

struct WideConvert {
  using String = std::wstring;
  static std::string toNarrow(const std::wstring& s) { return narrow(s); }
};

}  // namespace

Outcome wholeMatchNarrow(const std::string& pattern, unsigned long flags, const std::string& text) {
  return run<Pattern, NarrowConvert>(pattern, flags, text, Operation::kWhole);
}

Outcome wholeMatchWide(const std::string& pattern, unsigned long flags, const std::string& text) {
  return run<UPattern, WideConvert>(widen(pattern), flags, widen(text), Operation::kWhole);
}

Outcome findNarrow(const std::string& pattern, unsigned long flags, const std::string& text) {
  return run<Pattern, NarrowConvert>(pattern, flags, text, Operation::kFind);
}

Outcome findWide(const std::string& pattern, unsigned long flags, const std::string& text) {
  return run<UPattern, WideConvert>(widen(pattern), flags, widen(text), Operation::kFind);
}

void runOnStack(std::size_t stackBytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(0, pthread_attr_init(&attributes));
  ASSERT_EQ(0, pthread_attr_setstacksize(&attributes, stackBytes));
  pthread_t thread;
  // pthread_create takes a non-const void*. The cast is only for that, since the function object
  // is only called.
  auto* task = const_cast<std::function<void()>*>(&body);
  ASSERT_EQ(0, pthread_create(
                   &thread, &attributes,
                   [](void* arg) -> void* {
                     (*static_cast<std::function<void()>*>(arg))();
                     return nullptr;
                   },
                   task));
  // Joining before return keeps body alive for as long as the thread uses it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

int reportCount(const std::string& stderrText) {
  const std::string marker = "Syntax Error near here.";
  int count = 0;
  for (std::size_t at = stderrText.find(marker); at != std::string::npos;
       at = stderrText.find(marker, at + 1)) {
    ++count;
  }
  return count;
}

std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto value = static_cast<unsigned char>(c);
    // Control bytes and bytes from 0x7F up are printed as \xHH, for example a tab as \x09.
    if (value < 0x20 || value >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", value);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace regex_test
