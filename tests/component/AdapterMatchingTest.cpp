// Adapter matching: the PCI-id key of an adapter record, its lookup in the
// catalogue, and the framework's Discover once adapters were found.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/component/EmptyHbaConf.h"
#include "tests/component/TestComponent.h"
#include "tests/support/Namespace.h"

namespace {

FcHbaInfo* Record(const char* pciIds, const char* subsystemIds) {
  FcHbaInfo* record = new FcHbaInfo();
  std::snprintf(record->PciIds, sizeof record->PciIds, "%s", pciIds);
  std::snprintf(record->SubsystemIds, sizeof record->SubsystemIds, "%s", subsystemIds);
  return record;
}

ReferenceDevice Device(const wchar_t* type, const wchar_t* deviceId) {
  ReferenceDevice device;
  device.type = type;
  device.device_id = deviceId;
  return device;
}

TEST(AdapterMatching, KeyJoinsPciAndSubsystemIdsInGroupsOfFour) {
  REQUIRE_PRIVATE_VAR();
  const struct {
    const char* pciIds;
    const char* subsystemIds;
    const wchar_t* key;
  } rows[] = {
      {"aaaabbbb", "ccccdddd", L"aaaa.bbbb.cccc.dddd"},
      {"10772532", "1077015d", L"1077.2532.1077.015d"},  // case kept as recorded
      {"N/A", "ccccdddd", L"cccc.dddd"},
      {"n/a", "ccccdddd", L"cccc.dddd"},  // "N/A" in any case
      {"10772532", "N/A", L"1077.2532"},
      {"N/A", "N/A", L""},
      {"", "", L""},
      {"1234", "", L"1234"},  // never a dot at the end
      {"12345", "", L"1234.5"},
      {"123", "", L"123"},
  };
  TestComponent component;
  for (const auto& row : rows) {
    component.adapters.Records.push_back(Record(row.pciIds, row.subsystemIds));
  }
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    EXPECT_EQ(component.GetAdapterDeviceId(static_cast<int>(i)), rows[i].key)
        << rows[i].pciIds << " " << rows[i].subsystemIds;
  }
}

TEST(AdapterMatching, CatalogueLookupIgnoresAsciiCaseOnly) {
  REQUIRE_PRIVATE_VAR();
  TestComponent component;
  component.catalogue.devices = {
      Device(L"FC", L"AAAA.BBBB.CCCC.DDDD"), Device(L"FC", L""), Device(L"FC", L"1077.2532"),
      Device(L"FC", L"aaaa.bbbb.cccc.dddd"), Device(L"FC", L"\u00c9")};
  const struct {
    const wchar_t* key;
    int index;
  } rows[] = {
      {L"aaaa.bbbb.cccc.dddd", 0},  // the first of two equal ids
      {L"AaAa.BbBb.CcCc.DdDd", 0},
      {L"", 1},
      {L"1077.2532", 2},  // a key of subsystem ids alone matches only such an id
      {L"1077.2532.1077.015d", -1},
      {L"\u00e9", -1},  // only ASCII letters fold
      {L"\u00c9", 4},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(component.FindReferenceDevice(row.key), row.index);
  }
  component.catalogue.devices.clear();
  EXPECT_EQ(component.FindReferenceDevice(L""), -1);
}

TEST(AdapterMatching, DiscoverWithAdaptersSetsTheReportHeader) {
  REQUIRE_PRIVATE_VAR();
  // The collection reads /etc/hba.conf; an empty one of the test's own lets
  // it add nothing, whatever the machine has.
  EmptyHbaConf conf;
  REQUIRE_EMPTY_HBA_CONF(conf);
  const struct {
    std::vector<ReferenceDevice> devices;
    const wchar_t* type;
  } rows[] = {
      {{}, L""},
      {{Device(L"Fibre Channel", L"x"), Device(L"Other", L"y")}, L"Fibre Channel"},
  };
  for (const auto& row : rows) {
    TestComponent component;
    component.use_base_discover = true;
    component.adapters.Records.push_back(Record("10772532", "1077015d"));
    component.catalogue.devices = row.devices;
    component.discovery_info.alt_name = L"old";
    component.discovery_info.version = L"old";
    component.discovery_info.takes_effect = L"old";
    EXPECT_TRUE(component.Discover());
    EXPECT_EQ(component.discovery_info.type, row.type);
    EXPECT_EQ(component.discovery_info.alt_name, L"");
    EXPECT_EQ(component.discovery_info.version, L"");
    EXPECT_EQ(component.discovery_info.takes_effect, L"");
    EXPECT_EQ(component.calls, (std::vector<std::string>{"Discover", "BuildDeviceList"}));
    EXPECT_TRUE(component.discovery_info.devices.empty());
    EXPECT_EQ(component.adapters.Records.size(), 1u);
  }
}

}  // namespace
