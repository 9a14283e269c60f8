// Reading reference.xml: what is read, what is passed over, and what makes
// the load fail.

#include <gtest/gtest.h>

#include <cstdlib>

#include "component/ReferenceCatalogue.h"
#include "tests/support/Namespace.h"

using testsupport::ScopedChdir;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

struct Loaded {
  bool ok;
  std::vector<ReferenceDevice> devices;
};

Loaded Load(const std::string& xml, bool write = true) {
  TempDir dir;
  if (write) WriteFile(dir / "reference.xml", xml);
  ScopedChdir cd(dir.path());
  ReferenceCatalogue catalogue;
  const bool ok = catalogue.LoadReferences();
  return {ok, catalogue.devices};
}

const char* const kOneLine =
    "<tessel_fchba_reference><devices><device>"
    "<type value=\"FC\"/><device_id value=\"1077.2532.1077.015D\"/>"
    "<model value=\"QLE2562\"/><firmware value=\"5.06\"/>"
    "<bios value=\"3.0\"/><boot value=\"2.1\"/><duration value=\"90\"/>"
    "</device></devices></tessel_fchba_reference>";

const char* const kPretty = R"(<?xml version="1.0"?>
<!-- catalogue -->
<tessel_fchba_reference>
  <discovery_app_path><![CDATA[/opt/x]]></discovery_app_path>
  <installer_app_path><![CDATA[/opt/y]]></installer_app_path>
  <devices>
    text between
    <device>
      <type value="FC"/>
      <device_id value="1077.2532.1077.015D"/>
      <model value="QLE2562">ignored text</model>
      <firmware value="5.06"/>
      <bios value="3.0"/>
      <boot value="2.1"/>
      <duration value="90"/>
    </device>
  </devices>
</tessel_fchba_reference>
)";

TEST(Catalogue, OneLineAndPrettyPrintedGiveTheSameDevice) {
  for (const char* xml : {kOneLine, kPretty}) {
    const Loaded loaded = Load(xml);
    ASSERT_TRUE(loaded.ok);
    ASSERT_EQ(loaded.devices.size(), 1u);
    const ReferenceDevice& d = loaded.devices[0];
    EXPECT_EQ(d.type, L"FC");
    EXPECT_EQ(d.device_id, L"1077.2532.1077.015D");
    EXPECT_EQ(d.model, L"QLE2562");
    EXPECT_EQ(d.firmware, L"5.06");
    EXPECT_EQ(d.bios, L"3.0");
    EXPECT_EQ(d.boot, L"2.1");
    EXPECT_EQ(d.duration, L"90");
    EXPECT_EQ(d.bios_flag, 2);
  }
}

TEST(Catalogue, ValuesAndFlags) {
  struct Case {
    const char* device_children;
    std::wstring model;
    std::wstring bios;
    int bios_flag;
  };
  const std::vector<Case> cases = {
      {"", L"", L"", 2},
      {"<bios value=\"\"/>", L"", L"", 0},
      {"<bios/>", L"", L"", 0},
      // Never set back to 2 by a later non-empty bios.
      {"<bios value=\"\"/><bios value=\"1\"/>", L"", L"1", 0},
      {"<model value=\"a\"/><model value=\"b\"/>", L"b", L"", 2},
      {"<Model value=\"a\"/><model Value=\"b\"/>", L"", L"", 2},
      {"<model value=\"a\" value2=\"b\"/>", L"a", L"", 2},
      {"<model>text only</model>", L"", L"", 2},
      {"<model value=\"&amp;&lt;x\"/>", L"&<x", L"", 2},
      // Each byte of a non-ASCII letter becomes one negative character.
      {"<model value=\"\xC3\xA9\"/>",
       std::wstring{static_cast<wchar_t>(-61), static_cast<wchar_t>(-87)},
       L"", 2},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string xml = std::string("<tessel_fchba_reference><devices>") +
                            "<device>" + cases[i].device_children +
                            "</device></devices></tessel_fchba_reference>";
    const Loaded loaded = Load(xml);
    ASSERT_TRUE(loaded.ok) << "case " << i;
    ASSERT_EQ(loaded.devices.size(), 1u) << "case " << i;
    EXPECT_EQ(loaded.devices[0].model, cases[i].model) << "case " << i;
    EXPECT_EQ(loaded.devices[0].bios, cases[i].bios) << "case " << i;
    EXPECT_EQ(loaded.devices[0].bios_flag, cases[i].bios_flag) << "case " << i;
  }
}

TEST(Catalogue, DocumentShapes) {
  struct Case {
    std::string xml;
    bool ok;
    std::vector<std::wstring> types;
  };
  const std::string d1 = "<device><type value=\"1\"/></device>";
  const std::string d2 = "<device><type value=\"2\"/></device>";
  const std::vector<Case> cases = {
      {"<tessel_fchba_reference/>", true, {}},
      {"<tessel_fchba_reference><devices/></tessel_fchba_reference>", true, {}},
      {"<tessel_fchba_reference><devices>" + d1 + "</devices><devices>" + d2 +
           "</devices></tessel_fchba_reference>",
       true, {L"1", L"2"}},
      // A root named "devices" is read as well.
      {"<devices>" + d1 + d2 + "</devices>", true, {L"1", L"2"}},
      // Devices only count directly under "devices".
      {"<tessel_fchba_reference><other><devices>" + d1 +
           "</devices></other>" + d2 + "</tessel_fchba_reference>",
       true, {}},
      {"<tessel_fchba_reference><devices>" + d1 + "<device/>" +
           "</devices></tessel_fchba_reference>",
       true, {L"1", L""}},
      {"", false, {}},
      {"<tessel_fchba_reference><devices>", false, {}},
      {"not xml at all", false, {}},
      {"<a>\xFF\xFE</a>", false, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Loaded loaded = Load(cases[i].xml);
    EXPECT_EQ(loaded.ok, cases[i].ok) << "case " << i;
    std::vector<std::wstring> types;
    for (const auto& d : loaded.devices) types.push_back(d.type);
    EXPECT_EQ(types, cases[i].types) << "case " << i;
  }
}

TEST(Catalogue, MissingFileFails) {
  EXPECT_FALSE(Load("", /*write=*/false).ok);
}

// Only a regular file is a catalogue: a pipe would block the run until a
// writer came, a device could feed the parser without end.
TEST(Catalogue, NoRegularFileIsRead) {
  for (const char* make : {"mkfifo reference.xml", "ln -s /dev/zero reference.xml"}) {
    TempDir dir;
    ScopedChdir cd(dir.path());
    ASSERT_EQ(std::system(make), 0) << make;
    ReferenceCatalogue catalogue;
    EXPECT_FALSE(catalogue.LoadReferences()) << make;
    EXPECT_TRUE(catalogue.devices.empty()) << make;
  }
}

TEST(Catalogue, ExternalEntitiesAreNeverRead) {
  TempDir secret;
  WriteFile(secret / "secret.txt", "SECRET");
  const std::string xml =
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret.path() +
      "/secret.txt\">]><tessel_fchba_reference><devices><device>"
      "<type value=\"&e;\"/></device></devices></tessel_fchba_reference>";
  const Loaded loaded = Load(xml);
  for (const auto& d : loaded.devices) {
    EXPECT_EQ(d.type.find(L"SECRET"), std::wstring::npos);
  }
}

TEST(Catalogue, EntityExpansionBombIsRejected) {
  std::string xml = "<!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxx\">";
  for (int i = 1; i <= 12; ++i) {
    const std::string prev = "&a" + std::to_string(i - 1) + ";";
    std::string body;
    for (int k = 0; k < 10; ++k) body += prev;
    xml += "<!ENTITY a" + std::to_string(i) + " \"" + body + "\">";
  }
  xml += "]><tessel_fchba_reference><devices><device><type value=\"&a12;\"/>"
         "</device></devices></tessel_fchba_reference>";
  testing::internal::CaptureStderr();
  const Loaded loaded = Load(xml);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(loaded.ok);
}

}  // namespace
