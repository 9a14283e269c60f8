#include "hba/FcHbaPort.h"

#include <cstring>

#include "hba/HbaText.h"

namespace {

// What a port holds before the HBA API filled it.
constexpr const char* kUndefinedText = "Undefined";
constexpr HBA_UINT32 kPortTypeUnknown = 1;
constexpr HBA_UINT32 kPortStateUnknown = 1;
// The value by which a library marks a counter it does not supply.
constexpr HBA_INT64 kCounterNotSupplied = -1;

// Speed bits in the order they are tested: not by value, so a mask with
// several bits set names the one listed first.
struct SpeedName {
  HBA_UINT32 bit;
  const char* text;
};
constexpr SpeedName kSpeedNames[] = {
    {0x8000, "Not Negotiated"}, {0x20, "16 GB"}, {0x4, "10 GB"}, {0x10, "8 GB"},
    {0x8, "4 GB"},              {0x2, "2 GB"},   {0x1, "1 GB"},
};

// Display texts of the standard's port-state codes 1 to 8.
constexpr const char* kStateTexts[] = {
    "Unknown", "Online", "Offline", "Bypassed", "Diagnostics Mode", "Link Down", "Error",
    "Loopback",
};
constexpr HBA_UINT32 kFirstStateCode = 1;

// Display texts of the standard's port-type codes; code 4 has none.
struct TypeName {
  HBA_UINT32 code;
  const char* text;
};
constexpr TypeName kTypeNames[] = {
    {1, "Unknown"},     {2, "Other"},       {3, "Not Present"},
    {5, "Fabric"},      {6, "Public Loop"}, {7, "FL Port"},
    {8, "Fabric Port"}, {9, "Fabric expansion port"}, {10, "Generic Fabric Port"},
    {20, "Private Loop"}, {21, "Point to Point"},
};
constexpr const char* kUnknownText = "Unknown";

// Sample values of FillTestValues.
constexpr HBA_UINT8 kTestPortWwnByte = 0xFA;
constexpr HBA_UINT8 kTestFabricNameByte = 0xFB;
constexpr HBA_UINT32 kTestPortFcId = 99;
constexpr HBA_UINT32 kTestPortType = 5;   // Fabric
constexpr HBA_UINT32 kTestPortState = 2;  // Online
constexpr HBA_UINT32 kTestSpeed = 4;      // 10 GB
constexpr HBA_UINT32 kTestMaxFrameSize = 1024;

// The 15 counters of a statistics record as an array, in record order;
// the record is exactly that array (checked where it is declared).
typedef HBA_INT64 CounterArray[kHbaCounterCount];
static_assert(sizeof(CounterArray) == sizeof(HBA_PORTSTATISTICS), "no padding");

}  // namespace

FcHbaPort::FcHbaPort()
    : PortWWN{},
      PortFcId(0),
      PortType(kPortTypeUnknown),
      PortState(kPortStateUnknown),
      PortSymbolicName(kUndefinedText),
      OSDeviceName(kUndefinedText),
      PortSupportedSpeed(0),
      PortSpeed(0),
      PortMaxFrameSize(0),
      FabricName{},
      PortIndex(0),
      PortActiveFc4Types{},
      PortSupportedFc4Types{},
      Statistics{} {}

void FcHbaPort::SetAttributes(const HBA_PORTATTRIBUTES& attributes, HBA_UINT32 index) {
  std::memcpy(PortWWN, attributes.PortWWN.wwn, sizeof PortWWN);
  std::memcpy(FabricName, attributes.FabricName.wwn, sizeof FabricName);
  PortFcId = attributes.PortFcId;
  PortType = attributes.PortType;
  PortState = attributes.PortState;
  PortSymbolicName = FieldText(attributes.PortSymbolicName, sizeof attributes.PortSymbolicName);
  OSDeviceName = FieldText(attributes.OSDeviceName, sizeof attributes.OSDeviceName);
  PortSupportedSpeed = attributes.PortSupportedSpeed;
  PortSpeed = attributes.PortSpeed;
  PortMaxFrameSize = attributes.PortMaxFrameSize;
  PortActiveFc4Types = attributes.PortActiveFc4Types;
  PortSupportedFc4Types = attributes.PortSupportedFc4Types;
  PortIndex = index;
}

void FcHbaPort::SetStatistics(const HBA_PORTSTATISTICS& statistics) {
  CounterArray source;
  CounterArray target;
  std::memcpy(source, &statistics, sizeof source);
  std::memcpy(target, &Statistics, sizeof target);
  for (std::size_t i = 0; i < kHbaCounterCount; ++i) {
    if (source[i] != kCounterNotSupplied) target[i] = source[i];
  }
  std::memcpy(&Statistics, target, sizeof target);
}

void FcHbaPort::FillTestValues(HBA_UINT32 index) {
  std::memset(PortWWN, kTestPortWwnByte, sizeof PortWWN);
  std::memset(FabricName, kTestFabricNameByte, sizeof FabricName);
  PortFcId = kTestPortFcId;
  PortType = kTestPortType;
  PortState = kTestPortState;
  PortSymbolicName = "ACME FC Port";
  OSDeviceName = "ACME OS Device";
  PortSupportedSpeed = kTestSpeed;
  PortSpeed = kTestSpeed;
  PortMaxFrameSize = kTestMaxFrameSize;
  PortIndex = index;
  CounterArray counters;
  for (std::size_t i = 0; i < kHbaCounterCount; ++i) counters[i] = static_cast<HBA_INT64>(i + 1);
  std::memcpy(&Statistics, counters, sizeof counters);
}

std::string FcHbaPort::GetPortWWNText() const { return FormatWwn(PortWWN); }

std::string FcHbaPort::GetFabricNameText() const { return FormatWwn(FabricName); }

std::string FcHbaPort::GetSpeedText(HBA_UINT32 speedMask) {
  for (const SpeedName& speed : kSpeedNames) {
    if ((speedMask & speed.bit) != 0) return speed.text;
  }
  return kUnknownText;
}

std::string FcHbaPort::GetStateText() const {
  constexpr HBA_UINT32 kStateCount = sizeof kStateTexts / sizeof kStateTexts[0];
  if (PortState < kFirstStateCode || PortState - kFirstStateCode >= kStateCount) {
    return kUnknownText;
  }
  return kStateTexts[PortState - kFirstStateCode];
}

std::string FcHbaPort::GetTypeText() const {
  for (const TypeName& type : kTypeNames) {
    if (type.code == PortType) return type.text;
  }
  return kUnknownText;
}
