/*
 * Checks the FcHbaPort record on its own, with no library loaded. It covers the static text
 * lookups for speed masks, state codes and type codes, the defaults of a new port, and which
 * fields SetAttributes and SetStatistics take from the vendor structures. It also checks that
 * FillTestValues' contents survive both copy construction and assignment. Each test builds its own
 * port from zero-initialized vendor structures, so no state is shared between tests.
 */
#include "hba/FcHbaPort.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each row's text comes from the first bit that matches in the lookup's test order, not from the
// highest bit. So 0x24 gives "16 GB" because 0x20 is tested before 0x4, and 0x8001 gives "Not
// Negotiated" because 0x8000 is tested before 0x1. 0x0 and 0x40 match no tested bit and fall
// through to "Unknown".
TEST(FcHbaPortTest, SpeedTextNamesTheFirstBitInTestOrder) {
  const struct {
    HBA_UINT32 mask;
    const char* text;
  } rows[] = {
      {0x18, "8 GB"},  // 0x10 is tested before 0x8
      {0x24, "16 GB"},
      {0x14, "10 GB"},  // 0x4 before 0x10
      {0x8001, "Not Negotiated"},
      {0x8, "4 GB"},
      {0x2, "2 GB"},
      {0x1, "1 GB"},
      {0x0, "Unknown"},
      {0x40, "Unknown"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FcHbaPort::GetSpeedText(row.mask), row.text) << std::hex << row.mask;
  }
}

// The same code goes into both PortState and PortType, so one table drives both lookups. State
// text covers codes 2 to 8 and gives "Unknown" otherwise. Type text is sparse: codes 4 and 11 give
// "Unknown" between named codes, and 20 and 21 are named again after that gap.
TEST(FcHbaPortTest, StateAndTypeTexts) {
  const struct {
    HBA_UINT32 code;
    const char* state;
    const char* type;
  } rows[] = {
      {0, "Unknown", "Unknown"},       {1, "Unknown", "Unknown"},
      {2, "Online", "Other"},          {3, "Offline", "Not Present"},
      {4, "Bypassed", "Unknown"},      {5, "Diagnostics Mode", "Fabric"},
      {6, "Link Down", "Public Loop"}, {7, "Error", "FL Port"},
      {8, "Loopback", "Fabric Port"},  {9, "Unknown", "Fabric expansion port"},
      {10, "Unknown", "Generic Fabric Port"}, {11, "Unknown", "Unknown"},
      {20, "Unknown", "Private Loop"}, {21, "Unknown", "Point to Point"},
  };
  for (const auto& row : rows) {
    // Zero-initialized so that only the two codes under test differ from row to row.
    HBA_PORTATTRIBUTES attributes = {};
    attributes.PortState = row.code;
    attributes.PortType = row.code;
    FcHbaPort port;
    port.SetAttributes(attributes, 0);
    EXPECT_EQ(port.GetStateText(), row.state) << row.code;
    EXPECT_EQ(port.GetTypeText(), row.type) << row.code;
  }
}

// A fresh port reports type and state code 1, which the text tables above map to "Unknown". Its
// WWN is all zeros, both names are "Undefined", and every counter is zero.
TEST(FcHbaPortTest, NewPortHoldsItsDefaults) {
  FcHbaPort port;
  EXPECT_EQ(port.GetPortWWNText(), "00:00:00:00:00:00:00:00");
  EXPECT_EQ(port.GetPortType(), 1u);
  EXPECT_EQ(port.GetPortState(), 1u);
  EXPECT_EQ(port.GetPortSymbolicName(), "Undefined");
  EXPECT_EQ(port.GetOSDeviceName(), "Undefined");
  EXPECT_EQ(port.GetTxFrames(), 0);
  EXPECT_EQ(port.GetInvalidCRCCount(), 0);
}

// Every field gets a distinct non-zero value, so a field that SetAttributes drops or swaps shows
// up as a mismatch. The second argument of SetAttributes becomes the port index.
TEST(FcHbaPortTest, SetAttributesKeepsTheFieldsItUses) {
  HBA_PORTATTRIBUTES attributes = {};
  const HBA_UINT8 wwn[8] = {0x21, 0x00, 0x00, 0x1b, 0x32, 0x0a, 0x0b, 0x0c};
  std::memcpy(attributes.PortWWN.wwn, wwn, 8);
  std::memset(attributes.FabricName.wwn, 0x10, 8);
  attributes.PortFcId = 0x010203;
  attributes.PortSupportedSpeed = 0x2A;
  attributes.PortSpeed = 0x10;
  attributes.PortMaxFrameSize = 2048;
  attributes.PortActiveFc4Types.bits[2] = 1;
  attributes.PortSupportedFc4Types.bits[31] = 7;
  std::strcpy(attributes.PortSymbolicName, "port zero");
  std::strcpy(attributes.OSDeviceName, "/dev/host3");

  FcHbaPort port;
  port.SetAttributes(attributes, 3);
  // WWN bytes come back as upper-case, colon-separated hex.
  EXPECT_EQ(port.GetPortWWNText(), "21:00:00:1B:32:0A:0B:0C");
  EXPECT_EQ(port.GetFabricNameText(), "10:10:10:10:10:10:10:10");
  EXPECT_EQ(port.GetPortFcId(), 0x010203u);
  EXPECT_EQ(port.GetPortSupportedSpeed(), 0x2Au);
  EXPECT_EQ(port.GetPortSpeed(), 0x10u);
  EXPECT_EQ(port.GetPortMaxFrameSize(), 2048u);
  EXPECT_EQ(port.GetPortIndex(), 3u);
  EXPECT_EQ(port.GetPortSymbolicName(), "port zero");
  EXPECT_EQ(port.GetOSDeviceName(), "/dev/host3");
  EXPECT_EQ(port.GetPortActiveFc4Types().bits[2], 1);
  EXPECT_EQ(port.GetPortSupportedFc4Types().bits[31], 7);
}

// Both names fill their whole 256-byte arrays with no terminator. The getters must stop at the
// field's end, so each result is exactly 256 characters and nothing is read past the array.
TEST(FcHbaPortTest, UnterminatedNamesStopAtTheirField) {
  HBA_PORTATTRIBUTES attributes = {};
  std::memset(attributes.PortSymbolicName, 'S', sizeof attributes.PortSymbolicName);
  std::memset(attributes.OSDeviceName, 'O', sizeof attributes.OSDeviceName);
  FcHbaPort port;
  port.SetAttributes(attributes, 0);
  EXPECT_EQ(port.GetPortSymbolicName(), std::string(256, 'S'));
  EXPECT_EQ(port.GetOSDeviceName(), std::string(256, 'O'));
}

// Only -1 marks a counter as not supplied. TxFrames at -1 keeps its former 10, and InvalidCRCCount
// at -1 keeps its initial 0. RxWords at -2 is stored as given.
TEST(FcHbaPortTest, CountersMarkedNotSuppliedKeepTheirFormerValue) {
  HBA_PORTSTATISTICS first = {};
  first.TxFrames = 10;
  first.RxWords = 20;
  FcHbaPort port;
  port.SetStatistics(first);

  HBA_PORTSTATISTICS second = {};
  second.TxFrames = -1;
  second.RxWords = -2;
  second.InvalidCRCCount = -1;
  port.SetStatistics(second);
  EXPECT_EQ(port.GetTxFrames(), 10);
  EXPECT_EQ(port.GetRxWords(), -2);
  EXPECT_EQ(port.GetInvalidCRCCount(), 0);
}

TEST(FcHbaPortTest, TestValuesAndCopies) {
  FcHbaPort port;
  port.FillTestValues(3);
  EXPECT_EQ(port.GetPortWWNText(), "FA:FA:FA:FA:FA:FA:FA:FA");
  EXPECT_EQ(port.GetFabricNameText(), "FB:FB:FB:FB:FB:FB:FB:FB");
  EXPECT_EQ(port.GetTypeText(), "Fabric");
  EXPECT_EQ(port.GetStateText(), "Online");
  EXPECT_EQ(port.GetPortIndex(), 3u);
  EXPECT_EQ(port.GetPortSymbolicName(), "ACME FC Port");
  EXPECT_EQ(port.GetOSDeviceName(), "ACME OS Device");
  EXPECT_EQ(FcHbaPort::GetSpeedText(port.GetPortSpeed()), "10 GB");
  EXPECT_EQ(port.GetPortMaxFrameSize(), 1024u);
  // The order of the getters here matches the order in which FillTestValues numbers the counters,
  // so counter i must equal i + 1.
  const HBA_INT64 counters[] = {
      port.GetSecondsSinceLastReset(), port.GetTxFrames(), port.GetTxWords(),
      port.GetRxFrames(), port.GetRxWords(), port.GetLIPCount(), port.GetNOSCount(),
      port.GetErrorFrames(), port.GetDumpedFrames(), port.GetLinkFailureCount(),
      port.GetLossOfSyncCount(), port.GetLossOfSignalCount(),
      port.GetPrimitiveSeqProtocolErrCount(), port.GetInvalidTxWordCount(),
      port.GetInvalidCRCCount()};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(counters[i], i + 1) << i;

  // Copy construction and assignment are both checked. The 8 raw WWN bytes are compared with
  // memcmp, and the last counter confirms the statistics were carried over too.
  const FcHbaPort copy(port);
  FcHbaPort assigned;
  assigned = port;
  for (const FcHbaPort* other : {&copy, static_cast<const FcHbaPort*>(&assigned)}) {
    EXPECT_EQ(std::memcmp(other->GetPortWWN(), port.GetPortWWN(), 8), 0);
    EXPECT_EQ(std::memcmp(other->GetFabricName(), port.GetFabricName(), 8), 0);
    EXPECT_EQ(other->GetPortSymbolicName(), port.GetPortSymbolicName());
    EXPECT_EQ(other->GetOSDeviceName(), port.GetOSDeviceName());
    EXPECT_EQ(other->GetPortIndex(), port.GetPortIndex());
    EXPECT_EQ(other->GetInvalidCRCCount(), 15);
  }
}

}  // namespace
