#include "hba/SysfsPciLookup.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/hba/SimMachine.h"

namespace {

class SysfsPciLookupTest : public SimMachineTest {};

TEST_F(SysfsPciLookupTest, LocationAndSubsystemIdsFindTheDevice) {
  BuildSysfs(
      "0000:0b:00.0 1077 2532 1077 0167\n"  // same bus, other function
      "0000:0b:00.1 1077 2532 1077 015d\n"
      "0001:0b:00.1 10df f100 10df f100\n"  // same bus and function, other segment
      "0000:00:05.0 1657 0013 1657 0014\n"
      "0000:03:00.0 1077 2031 9999 9999\n");
  const struct {
    const char* what;
    std::uint8_t segment, bus, function;
    std::uint16_t low, high;
    const char* expected;
  } rows[] = {
      {"device", 0, 0x0B, 1, 0x1077, 0x015D, "10772532"},
      {"ids in either order", 0, 0x0B, 1, 0x015D, 0x1077, "10772532"},
      {"other function", 0, 0x0B, 0, 0x1077, 0x0167, "10772532"},
      {"other segment", 1, 0x0B, 1, 0xF100, 0x10DF, "10dff100"},
      {"subsystem ids differ", 0, 0x0B, 1, 0x1077, 0x0167, "N/A"},
      {"no such location", 0, 0x0C, 1, 0x1077, 0x015D, "N/A"},
      // A location never found: bus 0, function 0; the bridge above bus
      // 03 matches the location too, and the ids decide.
      {"location zero", 0, 0, 0, 0x1657, 0x0014, "16570013"},
      {"location zero, bridge ids", 0, 0, 0, 0x8086, 0x7270, "8086a110"},
      // Both attribute files hold the same one of the two ids: count 2.
      {"one id twice", 0, 3, 0, 0x9999, 0x4242, "10772031"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(LookupPciIdsInSysfs(row.segment, row.bus, row.function, row.low, row.high),
              row.expected)
        << row.what;
  }
}

TEST_F(SysfsPciLookupTest, IncompleteCandidatesAreSkipped) {
  const std::string base = "/sys/devices/pci0000:00/0000:00:1c.0/";
  // Without a device file, and with an empty one.
  WriteFile(base + "0000:0b:00.1/subsystem_vendor", "0x1077\n");
  WriteFile(base + "0000:0b:00.1/subsystem_device", "0x015d\n");
  WriteFile(base + "0000:0b:00.1/vendor", "0x1077\n");
  EXPECT_EQ(LookupPciIdsInSysfs(0, 0x0B, 1, 0x1077, 0x015D), "N/A");
  WriteFile(base + "0000:0b:00.1/device", "");
  EXPECT_EQ(LookupPciIdsInSysfs(0, 0x0B, 1, 0x1077, 0x015D), "N/A");
  WriteFile(base + "0000:0b:00.1/device", "2532\n");  // "0x" is optional
  EXPECT_EQ(LookupPciIdsInSysfs(0, 0x0B, 1, 0x1077, 0x015D), "10772532");
}

TEST_F(SysfsPciLookupTest, UnusualDirectoriesAreReadWhole) {
  // A quote, blanks and a semicolon in the path, and a path far longer
  // than the commands' former 512-byte buffer allowed.
  const struct {
    std::string directory;
    std::uint8_t bus;
  } rows[] = {
      {"/sys/devices/it's odd; echo x/0000:0b:00.1", 0x0B},
      {"/sys/devices/" + std::string(240, 'l') + "/0000:0c:00.1", 0x0C},
  };
  for (const auto& row : rows) {
    WriteFile(row.directory + "/subsystem_vendor", "0x1077\n");
    WriteFile(row.directory + "/subsystem_device", "0x015d\n");
    WriteFile(row.directory + "/vendor", "0x1077\n");
    WriteFile(row.directory + "/device", "0x2532\n");
    EXPECT_EQ(LookupPciIdsInSysfs(0, row.bus, 1, 0x1077, 0x015D), "10772532") << row.directory;
  }
}

}  // namespace
