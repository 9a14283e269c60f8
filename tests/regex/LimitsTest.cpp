// The engine's safety limits: long texts, deep recursion, exponential
// searches and deeply nested or huge patterns end cleanly - a recursion
// deeper than the thread's stack goes on on stack segments and a match
// past their budget reports no match, a search that plain backtracking
// could not finish ends with its answer, a pattern nested beyond the stack
// is a syntax error - in both twins.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TwinTypes.h"
#include "regex/MatcherTestHooks.h"

namespace {

// The matcher's test hooks (MatcherTestHooks.h).
using Hooks = regex_internal::MatcherTestHooks;

// A line far longer than any tool output, and the largest text the engine
// promises to handle.
constexpr std::size_t kLongLine = 100000;
constexpr std::size_t kLargeText = 1000000;
// Stack of the threads that run the stack-limit cases: the usual default of
// a process's main thread, whatever limit the test process runs under.
constexpr std::size_t kTestStackBytes = 8 * 1024 * 1024;

template <class Twin>
class LimitsTest : public testing::Test {
 protected:
  using P = typename Twin::PatternT;
  static typename Twin::String t(const std::string& bytes) { return Twin::text(bytes); }
  static bool whole(const std::string& pattern, const std::string& text, unsigned long flags = 0) {
    return P::matches(t(pattern), t(text), flags);
  }
  static bool find(const std::string& pattern, const std::string& text) {
    P* p = P::compile(t(pattern), 0);
    EXPECT_NE(nullptr, p);
    auto* m = p->createMatcher(t(text));
    const bool found = m->findFirst();
    delete m;
    delete p;
    return found;
  }
  // Compiles, expecting a syntax error, and returns the number of reports.
  static int refusedWithReports(const std::string& pattern) {
    testing::internal::CaptureStderr();
    P* p = P::compile(t(pattern), 0);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nullptr, p);
    delete p;
    return regex_test::reportCount(report);
  }
};

using Twins = testing::Types<regex_test::NarrowTwin, regex_test::WideTwin>;
TYPED_TEST_SUITE(LimitsTest, Twins);

TYPED_TEST(LimitsTest, RepetitionsOfOneCharacterMatchLongLines) {
  const std::string line(kLongLine, 'x');
  EXPECT_TRUE(this->whole(".*", line));
  EXPECT_TRUE(this->whole("x+?", line));
  EXPECT_TRUE(this->whole("[a-z]*+", line));
  EXPECT_TRUE(this->whole("Port Name.*: (.+).*", "Port Name : " + line, TypeParam::PatternT::DotAll));
  EXPECT_FALSE(this->whole(".*y", line));
}

// Texts of a million characters matched through group loops, alternations,
// lazy and possessive forms and look-around: the recursion goes on past the
// thread's stack on stack segments and ends with the true answer.
TYPED_TEST(LimitsTest, RecursionBeyondTheThreadsStackEndsWithTheAnswer) {
  using P = typename TypeParam::PatternT;
  std::string pairs;
  for (std::size_t i = 0; i < kLargeText / 2; ++i) pairs += "ab";
  const std::string xs(kLargeText, 'x');
  struct Row {
    const char* pattern;
    std::string text;
    bool find;
    bool matched;
    std::size_t length;  // of group 0 when matched
  };
  const Row rows[] = {
      {"(x)*", xs, false, true, kLargeText},
      {"(?:xx)*", xs, false, true, kLargeText},
      {"\\Qx\\E*", xs, false, true, kLargeText},
      {"(a|b)*c", pairs + "c", false, true, kLargeText + 1},
      {"(a|b)*", pairs, false, true, kLargeText},
      {"(a|b)*[cd]", pairs + "e", false, false, 0},
      {"(a|b)*?c", pairs + "c", true, true, kLargeText + 1},
      {"(x)*?", xs, false, true, kLargeText},
      {"(?:a|b)*+c", pairs + "c", false, true, kLargeText + 1},
      {"(?:x(?=x))*x", xs, false, true, kLargeText},
      {"(?:(?<=a)b|a)*", pairs, false, true, kLargeText},
  };
  regex_test::runOnStack(kTestStackBytes, [&] {
    for (const Row& row : rows) {
      P* p = P::compile(this->t(row.pattern), 0);
      ASSERT_NE(nullptr, p) << row.pattern;
      auto* m = p->createMatcher(this->t(row.text));
      EXPECT_EQ(row.matched, row.find ? m->findFirst() : m->matches()) << row.pattern;
      EXPECT_FALSE(m->exhausted()) << row.pattern;
      if (row.matched) {
        EXPECT_EQ(row.length, m->group(0).size()) << row.pattern;
      }
      delete m;
      delete p;
    }
  });
}

// Past the stack budget, or with no segment to be had, a match ends as it
// ended at the thread's stack floor before: no match, exhausted().
TYPED_TEST(LimitsTest, RecursionBeyondTheStackBudgetFailsCleanly) {
  using P = typename TypeParam::PatternT;
  const std::uint64_t segment = regex_internal::kStackSegmentBytes;
  const std::uint64_t budgets[] = {0, segment, 2 * segment};
  regex_test::runOnStack(kTestStackBytes, [&] {
    P* p = P::compile(this->t("(x)*"), 0);
    ASSERT_NE(nullptr, p);
    auto* m = p->createMatcher(this->t(std::string(kLargeText, 'x')));
    for (const std::uint64_t budget : budgets) {
      Hooks::setStackBudget(*m, budget);
      EXPECT_FALSE(m->matches()) << budget;
      EXPECT_TRUE(m->exhausted()) << budget;
      // The same matcher still matches what the budget holds.
      m->setText(this->t(std::string(1000, 'x')));
      EXPECT_TRUE(m->matches()) << budget;
      EXPECT_FALSE(m->exhausted()) << budget;
      m->setText(this->t(std::string(kLargeText, 'x')));
    }
    delete m;
    delete p;
  });
}

TYPED_TEST(LimitsTest, SearchesExponentialWithoutMemoEndWithTheirAnswer) {
  const std::string as(64, 'a');
  EXPECT_FALSE(this->whole("(a|aa)*c", as));
  EXPECT_FALSE(this->whole("(a*)*(b)*c", as));
  EXPECT_FALSE(this->whole("(?:a+a+)+b", as));
  EXPECT_FALSE(this->find(".*.*=.*;", std::string(kLargeText, '=')));
  EXPECT_TRUE(this->find(".*.*=.*;", std::string(kLargeText, '=') + ";"));
  EXPECT_TRUE(this->whole("(?:a+a+)+b", as + "b"));
  EXPECT_TRUE(this->whole("(a|aa)*", as));
}

TYPED_TEST(LimitsTest, PatternsNestedBeyondTheStackAreRefused) {
  regex_test::runOnStack(kTestStackBytes, [this] {
    const std::size_t depth = kLargeText / 2;
    const int cap = regex_internal::kMaxReportsPerCompile;
    EXPECT_EQ(cap, this->refusedWithReports(std::string(depth, '(')));
    EXPECT_EQ(cap, this->refusedWithReports(std::string(depth, '(') + "a" + std::string(depth, ')')));
    EXPECT_LE(1, this->refusedWithReports(std::string(depth, '[')));
    std::string alternatives;
    for (std::size_t i = 0; i < depth / 2; ++i) alternatives += "a|";
    EXPECT_LE(1, this->refusedWithReports(alternatives + "a"));
  });
}

TYPED_TEST(LimitsTest, ReportsOfOneCompileAreCapped) {
  // Forty unclosed groups would report eighty times.
  EXPECT_EQ(regex_internal::kMaxReportsPerCompile, this->refusedWithReports(std::string(40, '(') + "a"));
}

TYPED_TEST(LimitsTest, LargeTextsAndPatternsWithinTheLimits) {
  std::string text(kLargeText, 'a');
  text += "needle";
  EXPECT_TRUE(this->find("needle", text));
  EXPECT_TRUE(this->find("ne+dle$", text));
  const std::string longLiteral(kLongLine, 'q');
  EXPECT_TRUE(this->whole(longLiteral, longLiteral, TypeParam::PatternT::Literal));
  EXPECT_TRUE(this->whole("[" + std::string(kLongLine, 'b') + "a]", "a"));
}

TEST(LimitsWideTest, HugeWideClassesAreRefused) {
  // A wide range, or a set, beyond 66000 characters is a syntax error.
  testing::internal::CaptureStderr();
  const std::wstring tooWide = L"[a-" + std::wstring(1, static_cast<wchar_t>(0x7FFFFFF0)) + L"]";
  EXPECT_EQ(nullptr, UPattern::compile(tooWide, 0));
  const std::wstring union2 =
      L"[\\x0000-\\xFFFF" + std::wstring(1, 0x10000) + L"-" + std::wstring(1, 0x10200) + L"]";
  EXPECT_EQ(nullptr, UPattern::compile(union2, 0));
  testing::internal::GetCapturedStderr();
  // Within the storage the wide sets have always had, they work.
  const std::wstring full = L"[\\x0000-\\xFFFF]";
  EXPECT_TRUE(UPattern::matches(full, std::wstring(1, 0x1234), 0));
  EXPECT_FALSE(UPattern::matches(full, std::wstring(1, 0x12345), 0));
  const std::wstring span300 = L"[\\x0100-\\x022B]";
  EXPECT_TRUE(UPattern::matches(span300, std::wstring(1, 0x22B), 0));
}

TEST(LimitsWideTest, RangesEndingAtTheLargestCodeEnd) {
  // A range up to the character of code 0xFFFFFFFF once wrapped its counter
  // and never ended.
  const wchar_t top = static_cast<wchar_t>(-1);
  const std::wstring pattern = L"[" + std::wstring(1, top) + L"-" + std::wstring(1, top) + L"]";
  EXPECT_TRUE(UPattern::matches(pattern, std::wstring(1, top), 0));
  EXPECT_FALSE(UPattern::matches(pattern, L"a", 0));
  const wchar_t below = static_cast<wchar_t>(-3);
  const std::wstring span = L"[" + std::wstring(1, below) + L"-" + std::wstring(1, top) + L"]";
  EXPECT_TRUE(UPattern::matches(span, std::wstring(1, static_cast<wchar_t>(-2)), 0));
}

TEST(LimitsThreadTest, StackFloorFollowsTheThreadsOwnStack) {
  // A thread with a small stack matches what fits on it, goes on with stack
  // segments past it, and without segments fails cleanly where its own
  // stack ends.
  struct Result {
    bool shortMatched = false;
    bool longMatched = false;
    bool withoutSegments = true;
    bool exhausted = false;
  } result;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kTestStackBytes / 8);
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(
                   &thread, &attributes,
                   [](void* arg) -> void* {
                     auto* r = static_cast<Result*>(arg);
                     r->shortMatched = Pattern::matches("(x)*", std::string(100, 'x'), 0);
                     r->longMatched = Pattern::matches("(x)*", std::string(kLargeText, 'x'), 0);
                     Pattern* p = Pattern::compile("(x)*", 0);
                     Matcher* m = p->createMatcher(std::string(kLargeText / 10, 'x'));
                     Hooks::setStackBudget(*m, 0);
                     r->withoutSegments = m->matches();
                     r->exhausted = m->exhausted();
                     delete m;
                     delete p;
                     return nullptr;
                   },
                   &result));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(result.shortMatched);
  EXPECT_TRUE(result.longMatched);
  EXPECT_FALSE(result.withoutSegments);
  EXPECT_TRUE(result.exhausted);
}

// Byte that fills the unused part of a thread's stack before a match, so
// that the lowest byte the match wrote can be found afterwards.
constexpr unsigned char kStackPaint = 0xA5;
// Bytes left unpainted below the painting function's own frame (its red
// zone and the call into the fill).
constexpr std::uintptr_t kPaintMargin = 512;

// Lowest usable address of the calling thread's stack.
std::uintptr_t threadStackLow() {
  pthread_attr_t attributes;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  return reinterpret_cast<std::uintptr_t>(low);
}

// Fills the calling thread's unused stack, from its lowest address up to
// a margin below this function's frame.
__attribute__((noinline, no_sanitize("address"))) void paintUnusedStack(std::uintptr_t low) {
  const auto top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - kPaintMargin;
  for (auto* byte = reinterpret_cast<volatile unsigned char*>(low);
       reinterpret_cast<std::uintptr_t>(byte) < top; ++byte) {
    *byte = kStackPaint;
  }
}

// Lowest address written since paintUnusedStack.
__attribute__((noinline, no_sanitize("address"))) std::uintptr_t lowestWritten(std::uintptr_t low) {
  auto* byte = reinterpret_cast<volatile unsigned char*>(low);
  while (*byte == kStackPaint) ++byte;
  return reinterpret_cast<std::uintptr_t>(byte);
}

// Stack each step of callBelowFloor takes at least.
constexpr std::size_t kStepBytes = 256;

// Calls body() from a frame that lies below the calling thread's floor.
template <class Body>
__attribute__((noinline)) void callBelowFloor(const Body& body) {
  volatile char step[kStepBytes];
  step[0] = 0;
  if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) >=
      regex_internal::stackFloor()) {
    callBelowFloor(body);
  } else {
    body();
  }
  step[1] = step[0];  // not a tail call: each step keeps its frame
}

// Deep matches of both twins, whose recursion goes on on stack segments,
// each run on freshly painted stack, from the caller's frame and from a
// frame already below the floor: true when all give their true answer and,
// from the caller's frame, none writes more than kStackSwitchBytes below
// the thread's floor, the deepest of which it keeps.
template <class Twin>
bool deepMatchesHold(std::size_t stackBytes, std::uintptr_t& deepestBelowFloor) {
  using P = typename Twin::PatternT;
  std::string pairs;
  for (std::size_t i = 0; i < kLongLine / 2; ++i) pairs += "ab";
  struct Row {
    const char* pattern;
    std::string text;
    bool matched;
  };
  const Row rows[] = {
      {"(x)*", std::string(kLongLine, 'x'), true},
      {"(a|b)*[cd]", pairs + "e", false},
  };
  const std::uintptr_t low = threadStackLow();
  const std::uintptr_t floor = regex_internal::stackFloor();
  bool held = low != 0;
  for (const Row& row : rows) {
    for (const bool fromBelowFloor : {false, true}) {
      P* p = P::compile(Twin::text(row.pattern), 0);
      auto* m = p->createMatcher(Twin::text(row.text));
      bool matched = false;
      std::uintptr_t lowest = 0;
      const auto run = [&] {
        paintUnusedStack(low);
        matched = m->matches();
        lowest = lowestWritten(low);
      };
      if (fromBelowFloor) {
        callBelowFloor(run);
      } else {
        run();
      }
      const std::uintptr_t below = floor > lowest && !fromBelowFloor ? floor - lowest : 0;
      deepestBelowFloor = std::max(deepestBelowFloor, below);
      if (matched != row.matched || m->exhausted() || below > regex_internal::kStackSwitchBytes) {
        std::fprintf(stderr,
                     "%zu-byte stack, %s%s: matched %d, exhausted %d, %zu bytes below the floor\n",
                     stackBytes, row.pattern, fromBelowFloor ? " from below the floor" : "",
                     matched, m->exhausted(), static_cast<std::size_t>(below));
        held = false;
      }
      delete m;
      delete p;
    }
  }
  return held;
}

// The stacks of the smallest threads: PTHREAD_STACK_MIN, and one a quarter
// larger (both keep 4 to 5 KiB below their floor, 8 with AddressSanitizer).
constexpr std::size_t kSmallThreadStack = 20 * 1024;

// Runs deepMatchesHold for both twins on a thread with the given stack,
// prints the deepest use below its floor and ends the process: status 0
// when they held.
[[noreturn]] void exitWithDeepMatchesOnThread(std::size_t stackBytes) {
  if (std::getenv("LD_BIND_NOW") != nullptr) std::_Exit(2);
  struct Run {
    std::size_t stackBytes;
    bool held;
    std::uintptr_t below;
  } run{stackBytes, false, 0};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  const auto body = [](void* arg) -> void* {
    auto* r = static_cast<Run*>(arg);
    const bool narrow = deepMatchesHold<regex_test::NarrowTwin>(r->stackBytes, r->below);
    const bool wide = deepMatchesHold<regex_test::WideTwin>(r->stackBytes, r->below);
    r->held = narrow && wide;
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, body, &run) != 0) std::_Exit(3);
  pthread_join(thread, nullptr);
  std::printf("%zu-byte thread stack: at most %zu bytes used below its floor\n", stackBytes,
              static_cast<std::size_t>(run.below));
  std::fflush(stdout);
  std::_Exit(run.held ? 0 : 1);
}

// The first switch to a stack segment in a process binds the C library's
// functions it calls; on a thread of the smallest stacks that binding once
// ran below the floor, in a frame holding the CPU's vector state, and
// overflowed the stack. Each case runs in a fresh process (a death test
// that executes the test binary anew, without LD_BIND_NOW), so that its
// first switch is made on the small thread.
TEST(LimitsThreadTest, FirstSwitchOfAProcessFitsTheSmallestThreadStacks) {
  testing::GTEST_FLAG(death_test_style) = "threadsafe";
  unsetenv("LD_BIND_NOW");
  const std::size_t stacks[] = {static_cast<std::size_t>(PTHREAD_STACK_MIN), kSmallThreadStack};
  for (const std::size_t stackBytes : stacks) {
    EXPECT_EXIT(exitWithDeepMatchesOnThread(stackBytes), testing::ExitedWithCode(0), "")
        << stackBytes << "-byte thread stack";
  }
}

}  // namespace
