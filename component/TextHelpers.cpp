#include "component/TextHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

const char* const kRunCommandError = "ERROR";

std::wstring ToWide(const char* text) {
  const size_t length = std::strlen(text);
  std::vector<wchar_t> buffer(length + 1, L'\0');
  // On an unconvertible sequence mbstowcs returns -1 and leaves what it
  // converted before it in the buffer; the zero fill ends the text there.
  (void)std::mbstowcs(buffer.data(), text, length);
  return std::wstring(buffer.data());
}

std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return kRunCommandError;

  // Read with fread, not a line reader, so that NUL bytes in the output do
  // not cut the rest of a piece away.
  constexpr size_t kReadChunk = 4096;
  std::string output;
  char buffer[kReadChunk];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  (void)pclose(pipe);
  return output;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}
