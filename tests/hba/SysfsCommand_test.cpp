/*
 * Checks the shell command strings built for the sysfs lookup. The location is written as
 * lowercase hex, with the segment in four digits, the bus in two and the function in one. The ids
 * are written as four digits, and each directory is single-quoted whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "hba/SysfsPciLookup.h"

namespace {

TEST(SysfsCommandTest, SearchPatternHoldsTheLocation) {
  EXPECT_EQ(SysfsSearchCommand(0, 0x0B, 1),
            "find /sys -name subsystem_vendor | grep -i -e '0000:0b:\\(\\w\\)*\\.1'");
  EXPECT_EQ(SysfsSearchCommand(0xFF, 0xFF, 0xF),
            "find /sys -name subsystem_vendor | grep -i -e '00ff:ff:\\(\\w\\)*\\.f'");
}

TEST(SysfsCommandTest, DirectoryIsQuotedAndNeverCut) {
  EXPECT_EQ(SysfsConfirmCommand("/sys/devices/pci0000:00/0000:0b:00.1", 0x1077, 0x15d),
            "cat '/sys/devices/pci0000:00/0000:0b:00.1'/subsystem_vendor "
            "'/sys/devices/pci0000:00/0000:0b:00.1'/subsystem_device | "
            "grep -i -E '1077|015d' | wc -l");
  // The embedded quote becomes '\'' so the semicolon stays inside the quoted path.
  EXPECT_EQ(SysfsReadIdsCommand("/sys/it's; rm -rf x"),
            "cat '/sys/it'\\''s; rm -rf x'/vendor '/sys/it'\\''s; rm -rf x'/device");

  // Far longer than the 512 bytes the commands were once built in.
  const std::string directory = "/sys/" + std::string(600, 'd');
  // A 600-byte directory must appear entire, and the command must still end in wc -l.
  const std::string confirm = SysfsConfirmCommand(directory, 1, 2);
  EXPECT_NE(confirm.find(directory + "'/subsystem_device"), std::string::npos);
  EXPECT_EQ(confirm.substr(confirm.size() - 5), "wc -l");
}

}  // namespace
