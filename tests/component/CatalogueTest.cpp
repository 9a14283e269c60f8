// Reading reference.xml: what is read, what is passed over, and what makes
// the load fail.

#include <gtest/gtest.h>

#include <libxml/entities.h>
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "component/ReferenceCatalogue.h"
#include "component/WideCase.h"
#include "component/XmlParseArena.h"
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
      // Nested as deep as the parser lets them, with character references,
      // predefined entities and UTF-8 bytes at every level.
      {"<!ENTITY e0 \"&#x41;\"><!ENTITY e1 \"&e0;&lt;\"><!ENTITY e2 \"[&e1;\xC3\xA9]\">"
       "<!ENTITY e3 \"&e2;&e2;\"><!ENTITY e4 \"&e3;.\"><!ENTITY e5 \"&e4;&e0;\">",
       "&e5;|&e1;", true, L"[A<\xFFFFFFC3\xFFFFFFA9][A<\xFFFFFFC3\xFFFFFFA9].A|A<"},
      // An entity that refers to itself, directly or through another.
      {"<!ENTITY s \"a&s;\">", "&s;", false, L""},
      {"<!ENTITY s \"a&t;\"><!ENTITY t \"b&s;\">", "&s;", false, L""},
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

// Long entity texts, referred to many times, are read whole and in order.
TEST(Catalogue, LongEntityTextsAreReadWhole) {
  std::string entity;
  for (int i = 0; i < 10000; ++i) entity += static_cast<char>('a' + i % 26);
  std::string refs;
  for (int i = 0; i < 100; ++i) refs += "&e;&n;";
  const std::string catalogue =
      "<!DOCTYPE tessel_fchba_reference [<!ENTITY e \"" + entity +
      "\"><!ENTITY n \"-\">]><tessel_fchba_reference><devices><device><model value=\"" + refs +
      "\"/></device></devices></tessel_fchba_reference>";
  const Loaded loaded = Load(catalogue);
  ASSERT_TRUE(loaded.ok);
  ASSERT_EQ(loaded.devices.size(), 1u);
  std::wstring expected;
  for (int i = 0; i < 100; ++i) expected += std::wstring(entity.begin(), entity.end()) + L"-";
  EXPECT_EQ(loaded.devices[0].model, expected);
}

// A document built by hand, as the parser leaves one: entities declared in
// the internal subset, an element whose attribute "value" holds the nodes
// of `value` (text and entity references).
class HandBuiltDocument {
 public:
  HandBuiltDocument() : doc_(xmlNewDoc(BAD_CAST "1.0")) {
    xmlCreateIntSubset(doc_, BAD_CAST "r", nullptr, nullptr);
    element_ = xmlNewDocNode(doc_, nullptr, BAD_CAST "r", nullptr);
    xmlDocSetRootElement(doc_, element_);
  }
  ~HandBuiltDocument() { xmlFreeDoc(doc_); }

  // Declares an internal entity, its replacement text made of nodes as the
  // parser makes them. The text may refer to the entity itself (a
  // placeholder keeps the node maker from following it).
  void Entity(const std::string& name, const std::string& content) {
    xmlEntityPtr entity = xmlAddDocEntity(doc_, BAD_CAST name.c_str(), XML_INTERNAL_GENERAL_ENTITY,
                                          nullptr, nullptr, BAD_CAST content.c_str());
    ASSERT_NE(entity, nullptr);
    xmlNodePtr placeholder = xmlNewDocText(doc_, BAD_CAST "");
    entity->children = placeholder;
    entity->children = xmlStringGetNodeList(doc_, entity->content);
    xmlFreeNode(placeholder);
    entity->owner = 1;
    for (xmlNodePtr node = entity->children; node != nullptr; node = node->next) {
      node->parent = reinterpret_cast<xmlNodePtr>(entity);
      entity->last = node;
    }
  }

  std::wstring Value(const std::string& value) {
    xmlSetProp(element_, BAD_CAST "value", nullptr);
    xmlAttrPtr attr = element_->properties;
    attr->children = xmlStringGetNodeList(doc_, BAD_CAST value.c_str());
    for (xmlNodePtr node = attr->children; node != nullptr; node = node->next) {
      node->parent = reinterpret_cast<xmlNodePtr>(attr);
      attr->last = node;
    }
    return GetXmlAttribute(element_, "value");
  }

 private:
  xmlDocPtr doc_;
  xmlNodePtr element_;
};

// Entities nest in a value as deep as kMaxEntityDepth, no deeper; one that
// refers to itself (which the parser refuses, but the tree can hold) ends
// there too. The text entities bring in counts against kMaxCatalogueBytes,
// each reference followed as one byte more.
TEST(Catalogue, JoinedValuesStayWithinTheirBounds) {
  {
    HandBuiltDocument doc;
    doc.Entity("e0", "x");
    for (int i = 1; i <= kMaxEntityDepth; ++i) {
      doc.Entity("e" + std::to_string(i), "&e" + std::to_string(i - 1) + ";");
    }
    EXPECT_EQ(doc.Value("&e" + std::to_string(kMaxEntityDepth - 1) + ";"), L"x");
    EXPECT_THROW(doc.Value("&e" + std::to_string(kMaxEntityDepth) + ";"), std::length_error);
  }
  {
    HandBuiltDocument doc;
    doc.Entity("s", "a&s;");
    EXPECT_THROW(doc.Value("&s;"), std::length_error);
    // Through another, declared after the first refers to it.
    doc.Entity("t", "a&u;");
    doc.Entity("u", "b&t;");
    EXPECT_THROW(doc.Value("x&t;"), std::length_error);
  }
  {
    // 64 references to 1 MiB - 1 byte: 64 bytes to follow them, and the
    // bound is reached exactly; one reference more brings in one byte past it.
    HandBuiltDocument doc;
    doc.Entity("m", std::string((std::size_t{1} << 20) - 1, 'm'));
    doc.Entity("one", "1");
    std::string refs;
    for (int i = 0; i < 64; ++i) refs += "&m;";
    EXPECT_EQ(doc.Value(refs).size(), kMaxCatalogueBytes - 64);
    EXPECT_THROW(doc.Value(refs + "&one;"), std::length_error);
    // The value's own text is not expanded text.
    EXPECT_EQ(doc.Value(refs + "plain").size(), kMaxCatalogueBytes - 64 + 5);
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
// can handle, without building a large tree. `doctype` comes first, `type`
// is the device's type value.
std::string PaddedCatalogue(size_t size, const std::string& doctype = "",
                            const std::string& type = "1") {
  const std::string head = doctype + "<tessel_fchba_reference><devices><device><type value=\"" +
                           type + "\"/></device></devices>";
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

// The text that entity references bring into values counts with the file's
// own bytes: a file that leaves just room for it is read, one byte more is
// refused.
TEST(Catalogue, ExpandedTextCountsWithTheFileAgainstTheBound) {
  const std::string doctype =
      "<!DOCTYPE tessel_fchba_reference [<!ENTITY e \"" + std::string(1023, 'x') + "\">]>";
  std::string refs;
  for (int i = 0; i < 8; ++i) refs += "&e;";
  const size_t expanded = 8 * (1 + 1023);  // each reference followed, and its text
  for (const size_t size : {kMaxCatalogueBytes - expanded, kMaxCatalogueBytes - expanded + 1}) {
    const std::string xml = PaddedCatalogue(size, doctype, refs);
    ASSERT_EQ(xml.size(), size);
    const Loaded loaded = Load(xml);
    const bool within = size + expanded <= kMaxCatalogueBytes;
    EXPECT_EQ(loaded.ok, within) << "size " << size;
    ASSERT_EQ(loaded.devices.size(), within ? 1u : 0u);
    if (within) {
      EXPECT_EQ(loaded.devices[0].type, std::wstring(8 * 1023, L'x'));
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

namespace {

// The parse arena holds at most its limit: its blocks, its large requests
// and what is charged to it, together. A request past the limit gets NULL
// and is remembered; what is freed of the large requests is given back.
TEST(ParseArena, HoldsAtMostItsLimit) {
  xmlInitParser();
  constexpr size_t kLimit = size_t{1} << 20;
  constexpr size_t kLarge = size_t{64} << 10;
  {
    XmlParseArena arena(kLimit);
    ASSERT_TRUE(arena.active());
    std::vector<void*> large;
    for (size_t i = 0; i < kLimit / kLarge; ++i) large.push_back(xmlMalloc(kLarge));
    for (void* block : large) EXPECT_NE(block, nullptr);
    EXPECT_FALSE(arena.refused());
    EXPECT_EQ(xmlMalloc(kLarge), nullptr);
    EXPECT_EQ(xmlMalloc(16), nullptr);
    EXPECT_EQ(xmlRealloc(large[0], 2 * kLarge), nullptr);
    EXPECT_TRUE(arena.refused());
    xmlFree(large[1]);
    large[1] = xmlMalloc(kLarge);
    EXPECT_NE(large[1], nullptr);
    xmlFree(large[2]);
    void* grown = xmlRealloc(large[0], 2 * kLarge);
    EXPECT_NE(grown, nullptr);
    large[0] = grown;
    large[2] = nullptr;
    for (void* block : large) xmlFree(block);
  }
  {
    // Small requests: the blocks after the first shrink to what is left.
    XmlParseArena arena(kLimit);
    size_t taken = 0;
    while (xmlMalloc(1024) != nullptr) taken += 1024;
    EXPECT_TRUE(arena.refused());
    EXPECT_LE(taken, kLimit);
    EXPECT_GT(taken, kLimit - 2 * 4096);
  }
  {
    XmlParseArena arena(kLimit);
    EXPECT_TRUE(arena.Charge(kLimit - 4096));
    EXPECT_FALSE(arena.refused());
    EXPECT_NE(xmlMalloc(4096 - 64), nullptr);
    EXPECT_FALSE(arena.Charge(1));
    EXPECT_TRUE(arena.refused());
  }
}

}  // namespace
