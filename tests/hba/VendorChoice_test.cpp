/*
 * Checks how an adapter name picks a vendor library name, and that FindVendorExtension acts only
 * when the given path belongs to that vendor.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hba/VendorExtension.h"

namespace {

TEST(VendorChoiceTest, AdapterNameChoosesTheManagementLibrary) {
  const struct {
    const char* adapterName;
    const char* library;
  } rows[] = {
      {"qlogic-QLE2562-0", "libqlsdm"},
      {"Emulex and qlogic", "libqlsdm"},  // "qlogic" is tested first
      {"Emulex-LPe12002", "libemsdm"},
      {"QLogic QLE2562", "bfahbaapi"},   // case counts
      {"emulex", "bfahbaapi"},
      {"Brocade-825", "bfahbaapi"},
      {"", "bfahbaapi"},
  };
  // Names are matched case-sensitively, qlogic before Emulex, and bfahbaapi is taken for every
  // other name, the empty one included.
  for (const auto& row : rows) {
    EXPECT_STREQ(VendorLibraryName(row.adapterName), row.library) << row.adapterName;
  }
}

TEST(VendorChoiceTest, ExtensionIsLookedForOnlyInTheVendorsOwnLibrary) {
  const struct {
    const char* adapterName;
    const char* path;
    int found;
  } rows[] = {
      {"qlogic-0", "/usr/lib64/libqlsdm.so", 1},
      {"Emulex-0", "/usr/lib64/libqlsdm.so", 0},
      {"Emulex-0", "/usr/lib/libemsdm.so", 1},
      {"Brocade-0", "/usr/lib/bfahbaapi.so", 1},
      {"Brocade-0", "/usr/lib/libhbaapi.so", 0},
  };
  // When the path is not the vendor's, the call returns 0 and leaves status and message as preset;
  // a matching path with a null handle returns 1, sets status 1 and says why.
  for (const auto& row : rows) {
    char message[kVendorMessageSize] = "untouched";
    HBA_UINT32 status = 7;
    // A null loader handle: reported when the path is the vendor's library.
    EXPECT_EQ(FindVendorExtension(row.adapterName, row.path, nullptr, message, &status), row.found)
        << row.adapterName << " " << row.path;
    if (row.found) {
      EXPECT_EQ(status, 1u);
      EXPECT_STREQ(message, "libHandle is NULL; cannot dlsym");
    } else {
      EXPECT_EQ(status, 7u);
      EXPECT_STREQ(message, "untouched");
    }
  }
}

}  // namespace
