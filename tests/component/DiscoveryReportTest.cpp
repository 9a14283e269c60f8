// The self-discovery report: its exact document, always well-formed; that a
// failed save says so and leaves nothing behind; that a report is written in
// place, keeping its owner and mode; and that the running user's links, a
// pipe with a reader and files of several names are written through.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

// The "value" of the first element named `name` at or below `node`, as a
// parser reads it back; "(none)" when there is no such element.
std::string ValueOf(xmlNodePtr node, const char* name) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0) {
      xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>("value"));
      const std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
      xmlFree(value);
      return text;
    }
    const std::string below = ValueOf(node->children, name);
    if (below != "(none)") return below;
  }
  return "(none)";
}

TEST(DiscoveryReport, EmptyDiscoveryHasHeaderAndEmptyDevices) {
  REQUIRE_PRIVATE_VAR();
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
  REQUIRE_PRIVATE_VAR();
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
  device.fw_items[1].message = {static_cast<wchar_t>(-61), static_cast<wchar_t>(-87), L'x',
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
  REQUIRE_PRIVATE_VAR();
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
  EXPECT_EQ(
      info.st_mode & 0777, 0666 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
}

TEST(DiscoveryReport, FailedWriteIsReportedAndLeavesNoTrace) {
  REQUIRE_PRIVATE_VAR();
  TempDir dir;
  WriteFile(dir / "keep.xml", "earlier");
  const std::vector<std::string> bad_paths = {
      dir / "missing/r.xml",  // no such directory
      dir.path(),             // a directory, not a file
      dir / "keep.xml/",      // a file named as a directory
      dir / ".",              // a directory again
      "/",                    // and the root
      dir / "loop.xml",       // a link that leads back to itself
      "",                     // no path at all
  };
  ASSERT_EQ(symlink("loop.xml", (dir / "loop.xml").c_str()), 0);
  for (const std::string& path : bad_paths) {
    TestComponent component;
    component.discovery_path = path;
    EXPECT_FALSE(component.WriteDiscoveryXml()) << path;
  }
  // Nothing but the earlier file and the link is left in the directory.
  EXPECT_EQ(ReadFile(dir / "keep.xml"), "earlier");
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 2").c_str()), 0);
}

// The modes and owners a rewritten report keeps; root may rewrite a report
// that is read-only to everybody.
TEST(DiscoveryReport, RewrittenReportKeepsItsOwnerAndMode) {
  REQUIRE_PRIVATE_VAR();
  const struct {
    mode_t mode;
    uid_t uid;
    gid_t gid;
  } rows[] = {{0640, 1234, 5678}, {0600, 0, 0}, {0444, 65534, 65534}, {02755, 0, 100}};
  TempDir dir;
  for (const auto& row : rows) {
    const std::string path = dir / "r.xml";
    WriteFile(path, "earlier");
    ASSERT_EQ(chown(path.c_str(), row.uid, row.gid), 0);
    ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
    TestComponent component;
    component.discovery_path = path;
    ASSERT_TRUE(component.WriteDiscoveryXml()) << std::oct << row.mode;
    EXPECT_NE(ReadFile(path).find("<devices/>"), std::string::npos);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, row.mode);
    EXPECT_EQ(info.st_uid, row.uid);
    EXPECT_EQ(info.st_gid, row.gid);
  }
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1").c_str()), 0);
}

// Written through, as a plain open would: a pipe with a reader gets the
// report and stays a pipe; the running user's links stay links and their
// targets, existing or not yet, relative to the link's directory or
// absolute, get the report; both names of a hard-linked file see the report.
TEST(DiscoveryReport, SpecialDestinationsAreWrittenThrough) {
  REQUIRE_PRIVATE_VAR();
  TempDir dir;
  ASSERT_EQ(std::system(("cd '" + dir.path() +
                         "' && mkfifo pipe.xml && mkdir real && "
                         "echo earlier > real/kept.xml && ln -s real/kept.xml kept.xml && "
                         "ln -s real/new.xml new.xml && ln -s ../up.xml real/up.xml && "
                         "ln -s '" +
                         dir.path() +
                         "/real/abs.xml' abs.xml && "
                         "ln -s abs.xml chain.xml && echo earlier > one.xml && "
                         "ln one.xml two.xml")
                            .c_str()),
            0);
  struct stat before;
  ASSERT_EQ(stat((dir / "one.xml").c_str(), &before), 0);
  {
    // The reader is there before the save; the report fits the pipe.
    const int reader = open((dir / "pipe.xml").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    TestComponent component;
    component.discovery_path = dir / "pipe.xml";
    EXPECT_TRUE(component.WriteDiscoveryXml());
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(reader);
    EXPECT_NE(text.find("<devices/>"), std::string::npos);
  }
  const struct {
    const char* name;
    const char* target;  // where the report lands
  } rows[] = {{"kept.xml", "real/kept.xml"}, {"new.xml", "real/new.xml"}, {"real/up.xml", "up.xml"},
              {"chain.xml", "real/abs.xml"}, {"one.xml", "two.xml"},      {"two.xml", "one.xml"}};
  for (const auto& row : rows) {
    TestComponent component;
    component.discovery_path = dir / row.name;
    EXPECT_TRUE(component.WriteDiscoveryXml()) << row.name;
    EXPECT_NE(ReadFile(dir / row.target).find("<devices/>"), std::string::npos) << row.name;
  }
  struct stat info;
  ASSERT_EQ(lstat((dir / "pipe.xml").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  for (const char* link : {"kept.xml", "new.xml", "real/up.xml", "abs.xml", "chain.xml"}) {
    ASSERT_EQ(lstat((dir / link).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
  }
  for (const char* name : {"one.xml", "two.xml"}) {
    ASSERT_EQ(stat((dir / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, before.st_ino) << name;
    EXPECT_EQ(info.st_nlink, 2u) << name;
  }
  // Nothing else appeared beside them or in the links' directory.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() +
                         "' | wc -l) -eq 9 && "
                         "test $(ls -A '" +
                         dir.path() + "/real' | wc -l) -eq 4")
                            .c_str()),
            0);
}

// What the process holds open is reached through its descriptor's link,
// whose text is no path ("pipe:[N]", "/tmp/x (deleted)", "/dev/pts/N"
// of a terminal): a pipe, a file whose name is gone and a terminal each get
// the report, named as /proc/self/fd/N and as /dev/fd/N.
// The report read back from `fd` from its start: a terminal passes on what
// it was given in the background, so its reader waits up to two seconds.
std::string ReadReport(int fd) {
  lseek(fd, 0, SEEK_SET);  // a file; a pipe or a terminal has no offset
  std::string text;
  char buffer[4096];
  struct pollfd ready = {fd, POLLIN, 0};
  while (text.find("</orvik_rom_discovery>") == std::string::npos && poll(&ready, 1, 2000) > 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

TEST(DiscoveryReport, DescriptorLinksLeadToWhatIsOpen) {
  REQUIRE_PRIVATE_VAR();
  TempDir dir;
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC), 0);
  const int deleted = open((dir / "gone.xml").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(deleted, 0);
  ASSERT_EQ(unlink((dir / "gone.xml").c_str()), 0);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  const struct {
    const char* what;
    int named;   // the descriptor the path names
    int reader;  // where the report is read back
  } rows[] = {{"pipe", pipe_ends[1], pipe_ends[0]},
              {"deleted file", deleted, deleted},
              {"terminal", terminal, master}};
  for (const auto& row : rows) {
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
      TestComponent component;
      component.discovery_path = prefix + std::to_string(row.named);
      EXPECT_TRUE(component.WriteDiscoveryXml()) << row.what << " " << prefix;
      const std::string text = ReadReport(row.reader);
      EXPECT_NE(text.find("<devices/>"), std::string::npos) << row.what << " " << prefix << text;
    }
  }
  for (int fd : {pipe_ends[0], pipe_ends[1], deleted, master, terminal}) close(fd);
}

// The running user's links are followed 40 deep, as the kernel would; one
// more fails the save, as a loop does.
TEST(DiscoveryReport, FollowsFortyLinksAndNoMore) {
  REQUIRE_PRIVATE_VAR();
  TempDir dir;
  // link1 leads to the report, each further link to the one before it.
  ASSERT_EQ(symlink("report.xml", (dir / "link1").c_str()), 0);
  for (int i = 2; i <= 41; ++i) {
    const std::string before = "link" + std::to_string(i - 1);
    ASSERT_EQ(symlink(before.c_str(), (dir / ("link" + std::to_string(i))).c_str()), 0);
  }
  TestComponent too_deep;
  too_deep.discovery_path = dir / "link41";
  EXPECT_FALSE(too_deep.WriteDiscoveryXml());
  EXPECT_EQ(access((dir / "report.xml").c_str(), F_OK), -1);
  TestComponent deep;
  deep.discovery_path = dir / "link40";
  EXPECT_TRUE(deep.WriteDiscoveryXml());
  EXPECT_NE(ReadFile(dir / "report.xml").find("<devices/>"), std::string::npos);
}

// Control characters from a tool's output or the catalogue would make the
// report not well-formed; each becomes "?", while tab, line feed and
// carriage return stay (libxml2 writes them as character references).
TEST(DiscoveryReport, ControlCharactersBecomeQuestionMarks) {
  REQUIRE_PRIVATE_VAR();
  std::wstring every;
  for (wchar_t c = 1; c < 0x20; ++c) every.push_back(c);
  every +=
      L"\x7f"
      L"end";
  TestComponent component;
  TempDir dir;
  component.discovery_path = dir / "r.xml";
  component.discovery_info.type = every;
  DiscoveredDevice device;
  device.device_id = L"1077\x1b[31m";
  FirmwareItem item = Item(L"Firmware", L"upgrade");
  item.active_version = {L'3', L'.', static_cast<wchar_t>(0x105), L'5'};  // low byte 5
  item.message = L"line\none\x0b";
  device.fw_items.push_back(item);
  component.discovery_info.devices.push_back(device);
  ASSERT_TRUE(component.WriteDiscoveryXml());

  const std::string report = ReadFile(dir / "r.xml");
  xmlDocPtr doc = xmlReadMemory(report.data(), static_cast<int>(report.size()), "r.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  ASSERT_NE(doc, nullptr) << report;
  const std::string expected_type = std::string(8, '?') + "\t\n??\r" + std::string(18, '?') +
                                    "\x7f"
                                    "end";
  const struct {
    const char* element;
    std::string value;
  } rows[] = {{"type", expected_type},
              {"device_id", "1077?[31m"},
              {"active_version", "3.?5"},
              {"message", "line\none?"}};
  for (const auto& row : rows) {
    EXPECT_EQ(ValueOf(xmlDocGetRootElement(doc), row.element), row.value) << row.element;
  }
  xmlFreeDoc(doc);
}

}  // namespace
