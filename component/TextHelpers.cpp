/*
 * Stateless helpers: each converts, splits or writes on its own, and RunCommand goes through the
 * runner that Commands() returns.
 */
#include "component/TextHelpers.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "component/CommandRunner.h"

const char* const kRunCommandError = "ERROR";

std::wstring ToWide(const char* text) {
  const size_t length = std::strlen(text);
  // Passing length as the conversion limit keeps the last slot zero, so the buffer always holds a
  // terminated text.
  std::vector<wchar_t> buffer(length + 1, L'\0');
  // On an unconvertible sequence mbstowcs returns -1 and leaves what it
  // converted before it in the buffer; the zero fill ends the text there.
  (void)std::mbstowcs(buffer.data(), text, length);
  return std::wstring(buffer.data());
}

std::string RunCommand(const std::string& command) {
  std::string output;
  if (!Commands().Capture(command, &output)) return kRunCommandError;
  return output;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // For "a\n\nb\n" (size 5) this gives "a", "", "b"; start ends at 5, not below the size, so no
  // empty last line.
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool WriteAll(int fd, const char* data, std::size_t length) noexcept {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes would loop forever, so it fails the call.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}
