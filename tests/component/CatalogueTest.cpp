// Reading reference.xml: what is read, what is passed over, and what makes
// the load fail.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "component/ReferenceCatalogue.h"
#include "component/WideCase.h"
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
      // Only elements count: the document type bears the root's name,
      // other node kinds may bear any of the names.
      {"<!DOCTYPE tessel_fchba_reference>\n<tessel_fchba_reference><devices>" + d1 +
           "</devices></tessel_fchba_reference>",
       true, {L"1"}},
      {"<!DOCTYPE tessel_fchba_reference [<!ELEMENT devices ANY>]>"
       "<tessel_fchba_reference><devices>" + d1 + "</devices></tessel_fchba_reference>",
       true, {L"1"}},
      {"<!DOCTYPE devices><devices>" + d1 + d2 + "</devices>", true, {L"1", L"2"}},
      {"<?tessel_fchba_reference x?><?devices y?><tessel_fchba_reference><devices>"
       "<?device z?>" + d1 + "</devices></tessel_fchba_reference>",
       true, {L"1"}},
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

// An attribute value is read whole, with the internal entities it refers
// to replaced; a value that refers to an external entity is not
// well-formed, and the catalogue is refused.
TEST(Catalogue, AttributeValuesWithEntityReferences) {
  struct Case {
    const char* subset;
    const char* value;
    bool ok;
    std::wstring type;
  };
  const std::vector<Case> cases = {
      {"<!ENTITY e \"X\">", "a&e;b", true, L"aXb"},
      {"<!ENTITY e \"X\">", "&e;", true, L"X"},
      {"<!ENTITY e \"X\">", "&e;&e;-&e;", true, L"XX-X"},
      {"<!ENTITY e \"X\"><!ENTITY f \"[&e;&e;]\">", "a&f;b", true, L"a[XX]b"},
      {"<!ENTITY e \"\">", "a&e;b", true, L"ab"},
      {"<!ENTITY e \"&#65;&amp;\">", "a&e;&lt;b", true, L"aA&<b"},
      {"<!ENTITY e \"X\">", "a&amp;b", true, L"a&b"},
      {"<!ENTITY e SYSTEM \"/etc/hostname\">", "a&e;b", false, L""},
      {"", "a&undeclared;b", false, L""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string xml = std::string("<!DOCTYPE tessel_fchba_reference [") +
                            cases[i].subset +
                            "]><tessel_fchba_reference><devices><device><type value=\"" +
                            cases[i].value +
                            "\"/></device></devices></tessel_fchba_reference>";
    testing::internal::CaptureStderr();
    const Loaded loaded = Load(xml);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.ok, cases[i].ok) << "case " << i;
    if (!cases[i].ok) continue;
    ASSERT_EQ(loaded.devices.size(), 1u) << "case " << i;
    EXPECT_EQ(loaded.devices[0].type, cases[i].type) << "case " << i;
  }
}

// Writes `xml` to reference.xml of `dir`, compressed by gzip when asked.
void WriteCatalogue(const TempDir& dir, const std::string& xml, bool compressed) {
  if (!compressed) {
    WriteFile(dir / "reference.xml", xml);
    return;
  }
  const std::string command = "gzip -1 -c > '" + (dir / "reference.xml") + "'";
  FILE* gzip = popen(command.c_str(), "w");
  ASSERT_NE(gzip, nullptr);
  ASSERT_EQ(std::fwrite(xml.data(), 1, xml.size(), gzip), xml.size());
  ASSERT_EQ(pclose(gzip), 0);
}

// A catalogue of one device padded to `size` bytes: blank runs between
// empty comments inside the root, which the parser passes over in pieces it
// can handle, without building a large tree.
std::string PaddedCatalogue(size_t size) {
  const std::string head =
      "<tessel_fchba_reference><devices><device><type value=\"1\"/></device></devices>";
  const std::string tail = "</tessel_fchba_reference>";
  const std::string comment = "<!---->";
  constexpr size_t kRun = 1 << 20;
  std::string xml = head;
  xml.reserve(size);
  while (xml.size() + tail.size() < size) {
    const size_t room = size - tail.size() - xml.size();
    if (room > kRun + comment.size()) {
      xml.append(kRun, ' ');
      xml += comment;
    } else {
      xml.append(room, ' ');
    }
  }
  return xml + tail;
}

// At most kMaxCatalogueBytes of XML are read, counted after decompression:
// a catalogue of exactly that size is read, one byte more is refused,
// whatever its size on disk.
TEST(Catalogue, AtMostTheBoundOfXmlIsRead) {
  for (const bool compressed : {false, true}) {
    for (const size_t size : {kMaxCatalogueBytes, kMaxCatalogueBytes + 1}) {
      const std::string xml = PaddedCatalogue(size);
      ASSERT_EQ(xml.size(), size);
      TempDir dir;
      WriteCatalogue(dir, xml, compressed);
      ScopedChdir cd(dir.path());
      ReferenceCatalogue catalogue;
      testing::internal::CaptureStderr();
      const bool ok = catalogue.LoadReferences();
      const std::string errors = testing::internal::GetCapturedStderr();
      const bool within = size <= kMaxCatalogueBytes;
      EXPECT_EQ(ok, within) << "compressed " << compressed << ", size " << size << ": "
                            << errors;
      EXPECT_EQ(catalogue.devices.size(), within ? 1u : 0u);
    }
  }
}

// A compressed catalogue within the bound is read like the plain one.
TEST(Catalogue, CompressedCatalogueIsRead) {
  TempDir dir;
  WriteCatalogue(dir, kPretty, /*compressed=*/true);
  ScopedChdir cd(dir.path());
  ReferenceCatalogue catalogue;
  ASSERT_TRUE(catalogue.LoadReferences());
  ASSERT_EQ(catalogue.devices.size(), 1u);
  EXPECT_EQ(catalogue.devices[0].device_id, L"1077.2532.1077.015D");
}

// The index the load builds gives, for every key, what a scan in catalogue
// order gives: the first device whose id equals the key ignoring ASCII case,
// also among repeated ids, empty ids and ids with bytes beyond ASCII.
TEST(Catalogue, IndexedLookupFindsWhatTheScanFinds) {
  const std::vector<std::string> ids = {
      "1077.2532.1077.015D", "10df.f100.10df.f100", "1077.2532.1077.015d",
      "",                    "1077.2532.1077.015D", "\xC3\xA9.1077",
      "\xC3\x89.1077",       "10DF.F100.10DF.F100", "", "1077"};
  std::string xml = "<tessel_fchba_reference><devices>";
  for (const std::string& id : ids) {
    xml += id == "1077" ? "<device/>" : "<device><device_id value=\"" + id + "\"/></device>";
  }
  xml += "</devices></tessel_fchba_reference>";
  const Loaded loaded = Load(xml);
  ASSERT_TRUE(loaded.ok);
  ASSERT_EQ(loaded.devices.size(), ids.size());

  TempDir dir;
  WriteFile(dir / "reference.xml", xml);
  ScopedChdir cd(dir.path());
  ReferenceCatalogue catalogue;
  ASSERT_TRUE(catalogue.LoadReferences());
  std::vector<std::wstring> keys = {L"", L"1077", L"1077.2532.1077.015d", L"1077.2532.1077.015D",
                                    L"10DF.f100.10DF.f100", L"1077.2532.1077.015", L"x"};
  for (const ReferenceDevice& device : catalogue.devices) keys.push_back(device.device_id);
  for (const std::wstring& key : keys) {
    int scanned = -1;
    for (size_t i = 0; i < catalogue.devices.size() && scanned < 0; ++i) {
      if (EqualIgnoringCase(catalogue.devices[i].device_id, key)) scanned = static_cast<int>(i);
    }
    EXPECT_EQ(catalogue.FindDeviceId(key), scanned) << "key of " << key.size() << " characters";
  }
  // The repeated ids find their first device; the two non-ASCII letters
  // differ (only ASCII letters fold).
  EXPECT_EQ(catalogue.FindDeviceId(L"1077.2532.1077.015D"), 0);
  EXPECT_EQ(catalogue.FindDeviceId(L"10DF.F100.10DF.F100"), 1);
  EXPECT_EQ(catalogue.FindDeviceId(L""), 3);
  EXPECT_EQ(catalogue.FindDeviceId(catalogue.devices[6].device_id), 6);

  // A catalogue changed after the load is scanned.
  catalogue.devices.erase(catalogue.devices.begin());
  EXPECT_EQ(catalogue.FindDeviceId(L"1077.2532.1077.015D"), 1);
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
