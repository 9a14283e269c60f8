#pragma once
// Isolation of a fuzz target from the machine. Component code writes the
// fixed log /var/zelt/Component.log, and the file readers under fuzz read
// fixed names from the working directory; a target therefore moves into a
// private mount namespace with an empty tmpfs over /var before its first
// input, and works in a directory on that tmpfs. Nothing it writes reaches
// the machine's disk, and it all vanishes with the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// The working directory of every target, on the private /var.
extern const char* const kWorkDirectory;

// Enters the private namespace, makes kWorkDirectory and changes into it.
// Ends the process when any step fails: fuzzing must never run against the
// machine's own /var. Call from LLVMFuzzerInitialize, before any thread.
void EnterSandbox();

// Writes `size` bytes to `path`, replacing the file; ends the process when
// the write fails (a target that silently read a stale file would fuzz
// nothing).
void WriteFileOrDie(const std::string& path, const std::uint8_t* data, std::size_t size);

// Ends the process with a message: a broken invariant the fuzzer must
// report as a finding.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzzsupport

// A check of a target: a false condition is a finding.
#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::fuzzsupport::Fail("check failed: " #condition))
