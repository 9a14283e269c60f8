#pragma once
// Moving text between the narrow form (commands, tool output, adapter
// records) and the wide form of the component's records, running shell
// commands and writing bytes out whole.

#include <cstddef>
#include <string>
#include <vector>

// Widens a NUL-terminated text with the C library's multibyte conversion in
// the process's locale. Conversion stops at the first sequence the locale
// cannot convert; the result is what was converted before it.
std::wstring ToWide(const char* text);

// Runs `command` through the runner in use (CommandRunner.h), normally the
// shell, and returns everything it wrote on its standard output, every byte
// kept (NUL bytes included), or "ERROR" when the command cannot be started.
// The command's exit status is not examined.
std::string RunCommand(const std::string& command);

extern const char* const kRunCommandError;

// Cuts a tool's output into lines at each "\n", each line without it: a last
// line without "\n" counts, a final "\n" adds no empty line, empty lines
// between others stay.
std::vector<std::string> SplitLines(const std::string& text);

// Writes all `length` bytes at `data` to the descriptor `fd`, resuming after
// a partial write or an interruption by a signal. False when a write fails
// or writes nothing. Allocates nothing, so it serves where memory ran out.
bool WriteAll(int fd, const char* data, std::size_t length) noexcept;
