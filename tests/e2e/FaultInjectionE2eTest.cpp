// Bad input and a hostile environment: whatever the catalogue holds and
// whatever the log's file system does, the run ends with a documented exit
// code and tells the truth about what it could not do.

#include <gtest/gtest.h>

#include <cstdlib>

#include "component/ReferenceCatalogue.h"
#include "tests/support/LazyText.h"
#include "tests/support/Namespace.h"
#include "tests/support/Sandbox.h"
#include "tests/support/RunTexts.h"

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::Sandbox;

namespace {

using testsupport::kNoAdapters;
using testsupport::kNoCatalogue;

std::string EntityBomb() {
  std::string xml = "<!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxx\">";
  for (int i = 1; i <= 12; ++i) {
    std::string body;
    for (int k = 0; k < 10; ++k) body += "&a" + std::to_string(i - 1) + ";";
    xml += "<!ENTITY a" + std::to_string(i) + " \"" + body + "\">";
  }
  return xml +
         "]><tessel_fchba_reference><devices><device><type value=\"&a12;\"/>"
         "</device></devices></tessel_fchba_reference>";
}

std::string HugeCatalogue(int devices) {
  std::string xml = "<tessel_fchba_reference><devices>\n";
  for (int i = 0; i < devices; ++i) {
    xml += "<device><type value=\"FC\"/><device_id value=\"1077.2532.1077." +
           std::to_string(i) + "\"/><model value=\"M\"/><boot value=\"1.0\"/>"
           "</device>\n";
  }
  return xml + "</devices></tessel_fchba_reference>\n";
}

// A catalogue of one device whose type element carries `count` attributes,
// each value `value` (the type's own is the last), after `before` in the
// devices element.
std::string DeviceOfAttributes(int count, const std::string& value = "",
                               const std::string& before = "") {
  std::string attributes;
  for (int i = 1; i < count; ++i) attributes += " a" + std::to_string(i) + "='" + value + "'";
  return "<tessel_fchba_reference><devices>" + before + "<device><type" + attributes +
         " value=\"FC\"/></device></devices></tessel_fchba_reference>\n";
}

struct CatalogueCase {
  const char* name;
  testsupport::LazyText content;
  std::string log;
};

void PrintTo(const CatalogueCase& c, std::ostream* os) { *os << c.name; }

class BadCatalogueE2e : public testing::TestWithParam<CatalogueCase> {};

TEST_P(BadCatalogueE2e, EndsWithItsExitCode) {
  REQUIRE_SANDBOX();
  Sandbox box;
  box.WriteWorkFile("reference.xml", GetParam().content());
  const RunResult r = box.Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(box.Log(), GetParam().log);
  EXPECT_FALSE(box.WorkFileExists("report.xml"));
}

INSTANTIATE_TEST_SUITE_P(
    Catalogues, BadCatalogueE2e,
    testing::Values(
        CatalogueCase{"Empty", "", kNoCatalogue},
        CatalogueCase{"Truncated",
                      "<tessel_fchba_reference><devices><device><type va",
                      kNoCatalogue},
        CatalogueCase{"NotUtf8",
                      "<tessel_fchba_reference><devices><device>"
                      "<type value=\"\xFF\xFE\x80\"/></device></devices>"
                      "</tessel_fchba_reference>",
                      kNoCatalogue},
        CatalogueCase{"Binary", std::string("\x00\x01\x02\xFF", 4),
                      kNoCatalogue},
        CatalogueCase{"EntityBomb", testsupport::LazyText(EntityBomb), kNoCatalogue},
        // Read whole; the machine has no adapter to match.
        CatalogueCase{"HundredThousandDevices",
                      testsupport::LazyText([] { return HugeCatalogue(100000); }),
                      kNoAdapters},
        // An element of more attributes than the bound is refused before
        // libxml2 reads it (which took minutes for 160,000); one of exactly
        // the bound is read, also where its tag spans many reads, where its
        // values hold quoted markup, and where comments, CDATA sections and
        // processing instructions around it hold any number of attributes.
        CatalogueCase{"AttributesAtTheBound", DeviceOfAttributes(kMaxAttributes), kNoAdapters},
        CatalogueCase{"AttributesPastTheBound", DeviceOfAttributes(kMaxAttributes + 1),
                      kNoCatalogue},
        CatalogueCase{"TwoThousandAttributes", DeviceOfAttributes(2000), kNoCatalogue},
        CatalogueCase{"AttributesAtTheBoundAcrossReads",
                      DeviceOfAttributes(kMaxAttributes, std::string(5000, 'v')), kNoAdapters},
        CatalogueCase{"AttributesPastTheBoundAcrossReads",
                      DeviceOfAttributes(kMaxAttributes + 1, std::string(5000, 'v')), kNoCatalogue},
        CatalogueCase{"QuotedMarkupInValues", DeviceOfAttributes(kMaxAttributes, "a>b=c\"d >"),
                      kNoAdapters},
        CatalogueCase{"AttributesInCommentsCdataAndInstructions", testsupport::LazyText([] {
                        const std::string many = DeviceOfAttributes(2000);
                        return DeviceOfAttributes(kMaxAttributes, "",
                                                  "<!--" + many + "--><x><![CDATA[" + many +
                                                      "]]></x><?pi " + many + "?>");
                      }),
                      kNoAdapters},
        // Defaults of the document type count as attributes of every tag;
        // namespaces count over the whole document.
        CatalogueCase{"DefaultsPastTheBound", testsupport::LazyText([] {
                        std::string defaults;
                        for (int i = 0; i <= kMaxAttributes; ++i) {
                          defaults += "<!ATTLIST device d" + std::to_string(i) + " CDATA 'x'>";
                        }
                        return "<!DOCTYPE tessel_fchba_reference [" + defaults + "]>" +
                               DeviceOfAttributes(1);
                      }),
                      kNoCatalogue},
        CatalogueCase{"NamespacesPastTheBound", testsupport::LazyText([] {
                        std::string nested;
                        for (int i = 0; i <= kMaxAttributes; ++i) {
                          nested += "<n xmlns:p" + std::to_string(i) + "='u'/>";
                        }
                        return DeviceOfAttributes(1, "", nested);
                      }),
                      kNoCatalogue}),
    [](const testing::TestParamInfo<CatalogueCase>& info) {
      return std::string(info.param.name);
    });

// The run's address space is capped where the build allows it: under
// AddressSanitizer a process reserves far more than any cap, so there the
// run goes without one.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanCapMemory = false;
#else
constexpr bool kCanCapMemory = true;
#endif
// The project's sanitizer build has AddressSanitizer and
// UndefinedBehaviorSanitizer together.
constexpr const char* kNoCapUnderSanitizers =
    "an address-space cap cannot be used under the sanitizers (AddressSanitizer "
    "reserves far more address space than any cap)";

void CapAddressSpace(Sandbox& box, int kilobytes) {
  if (kCanCapMemory) box.AddSetupCommand("ulimit -v " + std::to_string(kilobytes));
}

// A shell pipeline that writes a catalogue of `devices` copies of a device
// whose type is `value_bytes` of "x" into `into`.
std::string CatalogueOfLongValues(int devices, int value_bytes, const std::string& into) {
  const std::string value = "head -c " + std::to_string(value_bytes) + " /dev/zero | tr '\\0' x";
  const std::string head = "printf '<tessel_fchba_reference><devices>'; ";
  const std::string tail = "printf '</devices></tessel_fchba_reference>'; ";
  // Short values: one line repeated; long ones do not fit in an argument.
  const std::string body =
      value_bytes <= 4096
          ? "yes \"<device><type value=\\\"$(" + value + ")\\\"/></device>\" | head -n " +
                std::to_string(devices) + "; "
          : "for i in $(seq " + std::to_string(devices) +
                "); do printf '<device><type value=\"'; " + value + "; printf '\"/></device>\\n'; done; ";
  return "{ " + head + body + tail + "} | " + into;
}

// A gzip-compressed catalogue of about 1 MB that unpacks to 200 MB: read
// whole it took gigabytes. Only 64 MiB of XML are ever parsed, so under a cap
// of 1 GB of address space the run ends as with any unreadable catalogue.
TEST(FaultInjectionE2e, CompressedCatalogueBombIsRefusedWithinBoundedMemory) {
  REQUIRE_SANDBOX();
  Sandbox box;
  box.AddSetupCommand(CatalogueOfLongValues(50000, 4000, "gzip -1 > reference.xml"));
  box.AddSetupCommand("test $(wc -c < reference.xml) -lt 2000000");
  CapAddressSpace(box, 1000000);
  const RunResult r = box.Run({"/s"});
  EXPECT_EQ(r.exit_code, 7) << r.err.substr(0, 2000);
  EXPECT_EQ(box.Log(), kNoCatalogue);
}

// Memory that runs out while the catalogue is read (here: the wide copies of
// a catalogue of 56 MB whose values are a quarter megabyte each, under a cap
// of 250 MB of address space) makes it unreadable: exit code 7 after
// "FAILED!", as with any catalogue that cannot be read.
TEST(FaultInjectionE2e, ExhaustedMemoryEndsTheRunWithExitSevenAndSaysSo) {
  REQUIRE_SANDBOX();
  if (!kCanCapMemory) GTEST_SKIP() << kNoCapUnderSanitizers;
  Sandbox box;
  box.AddSetupCommand(CatalogueOfLongValues(224, 256 << 10, "cat > reference.xml"));
  CapAddressSpace(box, 250000);
  const RunResult r = box.Run({});
  EXPECT_EQ(r.exit_code, 7) << r.err.substr(0, 2000);
  EXPECT_EQ(box.Log(), kNoCatalogue);
  EXPECT_EQ(r.out, kNoCatalogue);
}

// A value read from an entity (the boot version "3.10", which the adapter's
// 3.05 is to be upgraded to) under every cap of address space from one the
// program cannot start with up to one it flashes with: a cap that makes the
// reading fail fails the catalogue ("FAILED!", exit code 7); the value is
// never read as empty, which would make the run see a downgrade and end with
// "No operation was done." (exit code 3). Filler devices before it, their
// values of a hundred references each, make the reading of the catalogue
// take memory in many steps, so that most caps fall in the middle of it.
TEST(FaultInjectionE2e, ValueFromAnEntityUnderAMemoryCapIsReadOrFails) {
  REQUIRE_SANDBOX();
  if (!kCanCapMemory) GTEST_SKIP() << kNoCapUnderSanitizers;
  std::string refs;
  for (int i = 0; i < 100; ++i) refs += "&v;";
  std::string xml =
      "<!DOCTYPE tessel_fchba_reference [<!ENTITY v \"3.10\">]>\n"
      "<tessel_fchba_reference><devices>\n";
  for (int i = 0; i < 2000; ++i) {
    xml += "<device><device_id value=\"10DF.F100.10DF." + std::to_string(i) +
           "\"/><model value=\"" + refs + "\"/><boot value=\"&v;\"/></device>\n";
  }
  xml +=
      "<device><type value=\"QLogic FC HBA\"/><device_id value=\"1077.2532.1077.015D\"/>"
      "<model value=\"QLE2562\"/><boot value=\"&v;\"/><duration value=\"120\"/></device>\n"
      "</devices></tessel_fchba_reference>\n";
  constexpr int kStepKb = 8 << 10;
  constexpr int kLastKb = 1 << 20;
  bool flashed = false;
  int caps_read = 0;
  for (int cap = 32 << 10; cap <= kLastKb && !flashed; cap += kStepKb) {
    Sandbox box("qlogic-one");
    box.WriteWorkFile("reference.xml", xml);
    CapAddressSpace(box, cap);
    const RunResult r = box.Run({"/s"});
    const std::string log = box.Log();
    // Too small a cap for the program to start: no log at all.
    if (log.empty()) continue;
    ++caps_read;
    EXPECT_NE(r.exit_code, 3) << "cap " << cap << " KiB: " << log;
    EXPECT_EQ(log.find("No operation was done."), std::string::npos) << "cap " << cap << " KiB";
    if (r.exit_code == 7 && log.find("Loading references...done.") == std::string::npos) {
      EXPECT_EQ(log, kNoCatalogue) << "cap " << cap << " KiB";
    }
    flashed = r.exit_code == 1;
  }
  EXPECT_TRUE(flashed) << "no cap up to " << kLastKb << " KiB let the run flash";
  EXPECT_GT(caps_read, 1) << "the caps never fell within the catalogue's reading";
}

// The most memory a whole run may take, whatever its catalogue holds.
constexpr long kWholeRunPeakKb = 512 * 1024;

// One value of 2,000 references to an entity of 100 KB: 106 KB of XML that
// expand to 200 MB.
std::string EntityInOneValue() {
  std::string refs;
  for (int i = 0; i < 2000; ++i) refs += "&e;";
  return "<!DOCTYPE tessel_fchba_reference [<!ENTITY e \"" + std::string(100000, 'x') +
         "\">]>\n<tessel_fchba_reference><devices><device><type value=\"" + refs +
         "\"/></device></devices></tessel_fchba_reference>\n";
}

// A shell command that writes as many empty "device" elements as 64 MiB of
// XML hold (the most a catalogue may hold), compressed by `compressor`.
std::string EmptyDevices(const std::string& compressor) {
  const std::string head = "<tessel_fchba_reference><devices>";
  const std::string tail = "</devices></tessel_fchba_reference>";
  const std::size_t xml_bytes = std::size_t{64} << 20;
  const std::size_t devices = (xml_bytes - head.size() - tail.size()) / 9;
  return "{ printf '" + head + "'; yes '<device/>' | head -n " + std::to_string(devices) +
         " | tr -d '\\n'; printf '" + tail + "'; } | " + compressor + " > reference.xml";
}

struct HeavyCatalogue {
  const char* name;
  testsupport::LazyText content;  // written as reference.xml ("": none)
  // Then run in the work directory, outside the run (the compressors' own
  // memory is not the run's; xz -9 takes 674 MiB); "": none.
  std::string command;
};

void PrintTo(const HeavyCatalogue& c, std::ostream* os) { *os << c.name; }

class HeavyCatalogueE2e : public testing::TestWithParam<HeavyCatalogue> {};

// References to an entity in a value, millions of empty elements, and an
// element of many attributes, plain or compressed within the 64 MiB of XML,
// are refused as unreadable well
// within the memory a whole run may take: the kernel's account of the run's
// processes gives their largest peak.
TEST_P(HeavyCatalogueE2e, IsRefusedWithinTheRunsMemory) {
  REQUIRE_SANDBOX();
  Sandbox box("qlogic-one");
  const std::string content = GetParam().content();
  if (!content.empty()) box.WriteWorkFile("reference.xml", content);
  if (!GetParam().command.empty()) {
    const std::string command = "cd '" + box.WorkDir() + "' && " + GetParam().command;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const RunResult r = box.Run({"/s"});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(box.Log(), kNoCatalogue);
  EXPECT_GT(r.peak_rss_kb, 0);
  EXPECT_LT(r.peak_rss_kb, kWholeRunPeakKb);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogues, HeavyCatalogueE2e,
    testing::Values(HeavyCatalogue{"EntityInOneValue", testsupport::LazyText(EntityInOneValue), ""},
                    HeavyCatalogue{"EntityInOneValueGzip", testsupport::LazyText(EntityInOneValue),
                                   "gzip -9 reference.xml && mv reference.xml.gz reference.xml"},
                    // 2,000 attributes on one element: refused at once, plain
                    // or compressed.
                    HeavyCatalogue{"ManyAttributes", DeviceOfAttributes(2000), ""},
                    HeavyCatalogue{"ManyAttributesGzip", DeviceOfAttributes(2000),
                                   "gzip -9 reference.xml && mv reference.xml.gz reference.xml"},
                    HeavyCatalogue{"ManyAttributesXz", DeviceOfAttributes(2000),
                                   "xz -9 reference.xml && mv reference.xml.xz reference.xml"},
                    HeavyCatalogue{"EmptyDevicesGzip", "", EmptyDevices("gzip -9")},
                    HeavyCatalogue{"EmptyDevicesXz", "", EmptyDevices("xz -9")}),
    [](const testing::TestParamInfo<HeavyCatalogue>& info) {
      return std::string(info.param.name);
    });

TEST(FaultInjectionE2e, CatalogueThatIsADirectoryOrUnreadable) {
  REQUIRE_SANDBOX();
  {
    Sandbox box;
    box.AddSetupCommand("mkdir reference.xml");
    EXPECT_EQ(box.Run({}).exit_code, 7);
    EXPECT_EQ(box.Log(), kNoCatalogue);
  }
  {
    Sandbox box;
    box.WriteWorkFile("reference.xml", "<tessel_fchba_reference/>", 0);
    RunOptions as_nobody;
    as_nobody.unprivileged = true;
    // nobody may not create /var/zelt either: the log is the console only.
    const RunResult r = box.Run({}, as_nobody);
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_NE(r.out.find("Loading references..."), std::string::npos);
    EXPECT_NE(r.out.find("FAILED!\n"), std::string::npos);
  }
}

// Neither is read: a pipe without writer would block the run for good, a
// device without end would feed the parser for as long as it is read.
TEST(FaultInjectionE2e, CatalogueThatIsAPipeOrADevice) {
  REQUIRE_SANDBOX();
  for (const char* make : {"mkfifo reference.xml", "ln -s /dev/zero reference.xml"}) {
    Sandbox box;
    box.AddSetupCommand(make);
    EXPECT_EQ(box.Run({}).exit_code, 7) << make;
    EXPECT_EQ(box.Log(), kNoCatalogue) << make;
  }
}

TEST(FaultInjectionE2e, FullLogFileSystemSaysSoOnEveryWrite) {
  REQUIRE_SANDBOX();
  Sandbox box;
  // A tiny /var, filled up after the log file was prepared.
  box.AddSetupCommand("mount -t tmpfs -o size=8k tmpfs /var && mkdir -p " +
                      testsupport::kLogDirectory + " && touch " + testsupport::kLogPath +
                      " && { dd if=/dev/zero of=/var/fill bs=1k count=64 2>/dev/null || true; }");
  const RunResult r = box.Run({"/s"});
  EXPECT_EQ(r.exit_code, 7);
  const std::string error = "ERROR : Unable to write to log file\n";
  EXPECT_EQ(r.out, error + error + error);  // separator, loading, FAILED!
}

}  // namespace
