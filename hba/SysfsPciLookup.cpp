// The lookup runs three shell pipelines. "find /sys -name subsystem_vendor"
// lists every PCI function's attribute file; grep keeps the paths in which
// the location segment:bus:<word characters>.function occurs anywhere, so a
// bridge above the device can be listed as well as the device. Each
// candidate directory is confirmed by counting how many of its
// subsystem_vendor and subsystem_device files hold one of the adapter's two
// subsystem ids; the first with a count of 2 is read for its vendor and
// device ids.
//
// The commands are built in strings sized to their content, so no path is
// cut, and the directory, which comes from the file system, is quoted for
// the shell.

#include "hba/SysfsPciLookup.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A bound for the fixed parts of the search command with its three numbers.
constexpr std::size_t kSearchCommandSize = 128;
// The confirm count that shows both attribute files hold a subsystem id.
constexpr long kBothIdsFound = 2;
constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;
// Room for two ids of four or more hexadecimal digits and the terminator.
constexpr std::size_t kPciIdsTextSize = 32;

// The directory quoted for a POSIX shell: inside single quotes nothing is
// special but the single quote itself, written as '\''.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}

std::string FourHexDigits(unsigned value) {
  char text[kPciIdsTextSize];
  std::snprintf(text, sizeof text, "%.4x", value);
  return text;
}

// Reads one line of a pipe without its line feed; false at the end.
bool ReadLine(FILE* pipe, std::string* line) {
  line->clear();
  int c;
  while ((c = std::fgetc(pipe)) != EOF) {
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  return !line->empty();
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The first line of a command's output, or an empty text when the command
// cannot be started or prints nothing.
std::string FirstLine(const std::string& command) {
  std::string line;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return line;
  ReadLine(pipe, &line);
  pclose(pipe);
  return line;
}

bool IsConfirmed(const std::string& directory, std::uint16_t low, std::uint16_t high) {
  const std::string count = FirstLine(SysfsConfirmCommand(directory, low, high));
  return std::strtol(count.c_str(), nullptr, kDecimal) == kBothIdsFound;
}

// "%.4x%.4x" of the ids in the directory's vendor and device files, or
// "N/A" when either line is missing.
std::string ReadIds(const std::string& directory) {
  FILE* pipe = popen(SysfsReadIdsCommand(directory).c_str(), "r");
  if (pipe == nullptr) return kPciIdsUnknown;
  std::string vendor;
  std::string device;
  const bool complete = ReadLine(pipe, &vendor) && ReadLine(pipe, &device);
  pclose(pipe);
  if (!complete) return kPciIdsUnknown;

  // strtoul with base 16 accepts the "0x" that sysfs writes.
  char text[kPciIdsTextSize];
  std::snprintf(text, sizeof text, "%.4lx%.4lx",
                std::strtoul(vendor.c_str(), nullptr, kHexadecimal),
                std::strtoul(device.c_str(), nullptr, kHexadecimal));
  return text;
}

}  // namespace

std::string SysfsSearchCommand(std::uint8_t segment, std::uint8_t bus, std::uint8_t function) {
  char command[kSearchCommandSize];
  std::snprintf(command, sizeof command,
                "find /sys -name subsystem_vendor | grep -i -e '%.4x:%.2x:\\(\\w\\)*\\.%x'",
                static_cast<unsigned>(segment), static_cast<unsigned>(bus),
                static_cast<unsigned>(function));
  return command;
}

std::string SysfsConfirmCommand(const std::string& directory, std::uint16_t subsystemLow,
                                std::uint16_t subsystemHigh) {
  const std::string quoted = ShellQuote(directory);
  return "cat " + quoted + "/subsystem_vendor " + quoted + "/subsystem_device | grep -i -E '" +
         FourHexDigits(subsystemLow) + "|" + FourHexDigits(subsystemHigh) + "' | wc -l";
}

std::string SysfsReadIdsCommand(const std::string& directory) {
  const std::string quoted = ShellQuote(directory);
  return "cat " + quoted + "/vendor " + quoted + "/device";
}

std::string LookupPciIdsInSysfs(std::uint8_t segment, std::uint8_t bus, std::uint8_t function,
                                std::uint16_t subsystemLow, std::uint16_t subsystemHigh) {
  FILE* search = popen(SysfsSearchCommand(segment, bus, function).c_str(), "r");
  if (search == nullptr) return kPciIdsUnknown;

  std::string chosen;
  std::string line;
  while (chosen.empty() && ReadLine(search, &line)) {
    const std::string::size_type slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string directory = line.substr(0, slash);
    if (!Exists(directory + "/subsystem_device") || !Exists(directory + "/vendor") ||
        !Exists(directory + "/device")) {
      continue;
    }
    if (IsConfirmed(directory, subsystemLow, subsystemHigh)) chosen = directory;
  }
  pclose(search);

  return chosen.empty() ? std::string(kPciIdsUnknown) : ReadIds(chosen);
}
