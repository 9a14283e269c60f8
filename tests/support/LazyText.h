#pragma once
// A text of a test case that is made when the test runs. The cases of a
// parameterised suite are built in every process of the test binary, and
// ctest starts one process per test: a megabyte made for one case would be
// made, and paged in, by all of them. A literal converts implicitly; a large
// text is given by the function that makes it.

#include <functional>
#include <string>
#include <utility>

namespace testsupport {

class LazyText {
 public:
  LazyText(std::string text) : make_([text = std::move(text)] { return text; }) {}  // NOLINT
  LazyText(const char* text) : LazyText(std::string(text)) {}                        // NOLINT
  explicit LazyText(std::function<std::string()> make) : make_(std::move(make)) {}

  std::string operator()() const { return make_(); }

 private:
  std::function<std::string()> make_;
};

}  // namespace testsupport
