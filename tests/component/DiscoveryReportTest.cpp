// The self-discovery report: its exact document, and that a failed write
// says so and leaves an earlier report untouched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/component/TestComponent.h"
#include "tests/support/Namespace.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

FirmwareItem Item(const wchar_t* type, const wchar_t* action) {
  FirmwareItem item;
  item.type = type;
  item.version = L"2.0";
  item.active_version = L"1.0";
  item.action = action;
  item.duration = L"60";
  item.shared = L"no";
  return item;
}

TEST(DiscoveryReport, EmptyDiscoveryHasHeaderAndEmptyDevices) {
  TempDir dir;
  TestComponent component;
  component.discovery_path = dir / "r.xml";
  ASSERT_TRUE(component.WriteDiscoveryXml());
  EXPECT_EQ(ReadFile(dir / "r.xml"),
            "<?xml version=\"1.0\"?>\n"
            "<orvik_rom_discovery version=\"2.0.0.0\">\n"
            "  <type value=\"\"/>\n"
            "  <alt_name value=\"\"/>\n"
            "  <version value=\"\"/>\n"
            "  <takes_effect value=\"\"/>\n"
            "  <devices/>\n"
            "</orvik_rom_discovery>\n");
}

TEST(DiscoveryReport, DevicesAndItemsInOrder) {
  TempDir dir;
  TestComponent component;
  component.discovery_path = dir / "r.xml";
  component.discovery_info.type = L"FC HBA";
  DiscoveredDevice device;
  device.device_id = L"1077.2532";
  device.product_id = L"Q<&>\"";
  device.fw_items.push_back(Item(L"Multiboot Image", L"upgrade"));
  device.fw_items.push_back(Item(L"Firmware", L"rewrite"));
  // Characters from the bytes C3 A9 of a catalogue value go back as the same
  // bytes, which libxml2 writes as the character reference of the letter
  // they encode (the report declares no encoding). A character whose low
  // byte is 0 ends the value.
  device.fw_items[1].message = {static_cast<wchar_t>(-61),
                                static_cast<wchar_t>(-87), L'x',
                                static_cast<wchar_t>(0x100), L'y'};
  component.discovery_info.devices.push_back(device);
  ASSERT_TRUE(component.WriteDiscoveryXml());
  EXPECT_EQ(ReadFile(dir / "r.xml"),
            "<?xml version=\"1.0\"?>\n"
            "<orvik_rom_discovery version=\"2.0.0.0\">\n"
            "  <type value=\"FC HBA\"/>\n"
            "  <alt_name value=\"\"/>\n"
            "  <version value=\"\"/>\n"
            "  <takes_effect value=\"\"/>\n"
            "  <devices>\n"
            "    <device>\n"
            "      <device_id value=\"1077.2532\"/>\n"
            "      <product_id value=\"Q&lt;&amp;&gt;&quot;\"/>\n"
            "      <busnumber value=\"\"/>\n"
            "      <funcnumber value=\"\"/>\n"
            "      <fw_item>\n"
            "        <type value=\"Multiboot Image\"/>\n"
            "        <firmware_id value=\"\"/>\n"
            "        <version value=\"2.0\"/>\n"
            "        <active_version value=\"1.0\"/>\n"
            "        <action value=\"upgrade\"/>\n"
            "        <duration value=\"60\"/>\n"
            "        <message value=\"\"/>\n"
            "        <shared value=\"no\"/>\n"
            "      </fw_item>\n"
            "      <fw_item>\n"
            "        <type value=\"Firmware\"/>\n"
            "        <firmware_id value=\"\"/>\n"
            "        <version value=\"2.0\"/>\n"
            "        <active_version value=\"1.0\"/>\n"
            "        <action value=\"rewrite\"/>\n"
            "        <duration value=\"60\"/>\n"
            "        <message value=\"&#xE9;x\"/>\n"
            "        <shared value=\"no\"/>\n"
            "      </fw_item>\n"
            "    </device>\n"
            "  </devices>\n"
            "</orvik_rom_discovery>\n");
}

TEST(DiscoveryReport, ReplacesAnEarlierReportWhole) {
  TempDir dir;
  WriteFile(dir / "r.xml", std::string(10000, 'x'));
  TestComponent component;
  component.discovery_path = dir / "r.xml";
  ASSERT_TRUE(component.WriteDiscoveryXml());
  const std::string report = ReadFile(dir / "r.xml");
  EXPECT_EQ(report.find("xxxx"), std::string::npos);
  EXPECT_NE(report.find("<devices/>"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat((dir / "r.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~[] { mode_t m = umask(0); umask(m); return m; }());
}

TEST(DiscoveryReport, FailedWriteIsReportedAndLeavesNoTrace) {
  TempDir dir;
  WriteFile(dir / "keep.xml", "earlier");
  const std::vector<std::string> bad_paths = {
      dir / "missing/r.xml",  // no such directory
      dir.path(),             // a directory, not a file
      "",                     // no path at all
  };
  for (const std::string& path : bad_paths) {
    TestComponent component;
    component.discovery_path = path;
    EXPECT_FALSE(component.WriteDiscoveryXml()) << path;
  }
  // Nothing but the earlier file is left in the directory.
  EXPECT_EQ(ReadFile(dir / "keep.xml"), "earlier");
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1")
                            .c_str()),
            0);
}

// A destination that is no regular file is written into, never replaced by
// a plain file: a pipe without reader fails at once and stays a pipe; a
// link stays a link and its target, existing or not yet, gets the report.
TEST(DiscoveryReport, SpecialDestinationsAreWrittenThroughNotReplaced) {
  TempDir dir;
  ASSERT_EQ(std::system(("cd '" + dir.path() + "' && mkfifo pipe.xml && mkdir real && "
                         "echo earlier > real/kept.xml && ln -s real/kept.xml kept.xml && "
                         "ln -s real/new.xml new.xml")
                            .c_str()),
            0);
  const struct {
    const char* name;
    bool written;
    const char* target;  // where the report lands
  } rows[] = {{"pipe.xml", false, ""}, {"kept.xml", true, "real/kept.xml"},
              {"new.xml", true, "real/new.xml"}};
  for (const auto& row : rows) {
    TestComponent component;
    component.discovery_path = dir / row.name;
    EXPECT_EQ(component.WriteDiscoveryXml(), row.written) << row.name;
    struct stat info;
    ASSERT_EQ(lstat((dir / row.name).c_str(), &info), 0) << row.name;
    EXPECT_EQ(S_ISFIFO(info.st_mode), !row.written) << row.name;
    EXPECT_EQ(S_ISLNK(info.st_mode), row.written) << row.name;
    if (row.written) {
      EXPECT_NE(ReadFile(dir / row.target).find("<devices/>"), std::string::npos) << row.name;
    }
  }
  // No temporary file was left beside the pipe or in the links' directory.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 4 && "
                         "test $(ls -A '" + dir.path() + "/real' | wc -l) -eq 2")
                            .c_str()),
            0);
}

}  // namespace
