// Faults the fuzz targets found in the HBA access library, each kept as the
// smallest case that showed it. The vendor library is simulated in-process
// (tests/support/InProcessLibrary.h).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "hba/FcHbaAdapter.h"
#include "hba/HbaLibrary.h"
#include "tests/support/InProcessLibrary.h"

namespace {

// What the simulated library reports.
HBA_UINT32 g_numberOfPorts = 0;
bool g_portReadsFail = false;
HBA_UINT32 g_portReads = 0;

HBA_UINT32 OneAdapter() { return 1; }
HBA_STATUS AdapterName(HBA_UINT32, char* name) {
  std::snprintf(name, kHbaVendorNameBufferSize, "%s", "fuzz-adapter");
  return HBA_STATUS_OK;
}
HBA_HANDLE OpenAdapter(char*) { return 1; }
HBA_STATUS AdapterAttributes(HBA_HANDLE, HBA_ADAPTERATTRIBUTES* attributes) {
  std::memset(attributes, 0, sizeof *attributes);
  attributes->NumberOfPorts = g_numberOfPorts;
  return HBA_STATUS_OK;
}
HBA_STATUS PortAttributes(HBA_HANDLE, HBA_UINT32, HBA_PORTATTRIBUTES* attributes) {
  ++g_portReads;
  std::memset(attributes, 0, sizeof *attributes);
  return g_portReadsFail ? HBA_STATUS_ERROR : HBA_STATUS_OK;
}
HBA_STATUS PortStatistics(HBA_HANDLE, HBA_UINT32, HBA_PORTSTATISTICS* statistics) {
  std::memset(statistics, 0, sizeof *statistics);
  return HBA_STATUS_OK;
}

// A vendor record may carry any port count; the refresh read every port it
// claimed, billions of calls (and as many ports kept) for a count near 2^32.
TEST(FuzzRegressionTest, PortCountOfTheRecordIsBounded) {
  const struct {
    HBA_UINT32 reported;
    bool readsFail;
    HBA_UINT32 reads;  // port reads the refresh makes
    size_t kept;
    int result;
  } rows[] = {
      {2, false, 2, 2, 0},
      {kFcHbaMaxPortsRead, false, kFcHbaMaxPortsRead, kFcHbaMaxPortsRead, 0},
      {kFcHbaMaxPortsRead + 1, false, kFcHbaMaxPortsRead, kFcHbaMaxPortsRead, 1},
      {0xFFFFFFFFu, false, kFcHbaMaxPortsRead, kFcHbaMaxPortsRead, 1},
      {0xFFFFFFFFu, true, kFcHbaMaxPortsRead, 0, 1},
  };
  for (const auto& row : rows) {
    g_portReads = 0;
    // The adapter's destructor unloads every library: the main program's
    // handle stands in for the library's own.
    testsupport::InstallInProcessLibrary({&OneAdapter, &AdapterName, &OpenAdapter,
                                          &AdapterAttributes, &PortAttributes, &PortStatistics},
                                         "/simulated/libvendor.so", dlopen(nullptr, RTLD_LAZY));
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    g_numberOfPorts = row.reported;
    g_portReadsFail = row.readsFail;
    FcHbaAdapter adapter;
    adapter.Index = 0;
    EXPECT_EQ(adapter.Refresh(), row.result) << row.reported;
    EXPECT_EQ(g_portReads, row.reads) << row.reported;
    EXPECT_EQ(adapter.GetPorts().size(), row.kept) << row.reported;
    // The record's count itself is kept as reported.
    EXPECT_EQ(adapter.GetNumberOfPorts(), row.reported);
  }
}

}  // namespace
