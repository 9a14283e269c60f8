/*
 * Declares the integer types, status codes, record layouts and function-pointer types through
 * which the common HBA library and a vendor library exchange data. A vendor library's
 * HBA_RegisterLibrary fills an HBA_ENTRYPOINTS table, the common library then calls those pointers
 * with records laid out here, and FcHbaPort copies port attributes and counters out of the filled
 * records. The static_asserts recompute sizes and offsets from the width constants, so changing a
 * constant or moving an asserted field fails the build instead of shifting the data a vendor
 * writes.
 */
#pragma once
// The records and entry points of the SNIA Common HBA API, version 1.
//
// Vendor libraries are compiled against exactly this layout and fill these
// records through pointers we hand them, so every size and offset below is
// part of a binary contract; the static_asserts pin them down. WWNs are
// byte arrays (alignment 1), which is why FabricName can sit at offset 620.

#include <cstddef>
#include <cstdint>

typedef std::uint8_t HBA_UINT8;
typedef std::uint32_t HBA_UINT32;
typedef std::int64_t HBA_INT64;
typedef std::uint64_t HBA_UINT64;
// The common library packs its library table index into the upper 16 bits and the vendor's own
// handle into the lower 16, and treats 0 as a failed open, so a vendor handle wider than 16 bits
// is closed and refused.
typedef HBA_UINT32 HBA_HANDLE;
typedef HBA_UINT32 HBA_STATUS;

// Status codes of the standard that this library produces itself; every
// other value passes through from the vendor library unchanged.
constexpr HBA_STATUS HBA_STATUS_OK = 0;
constexpr HBA_STATUS HBA_STATUS_ERROR = 1;                 // library not loaded
constexpr HBA_STATUS HBA_STATUS_ERROR_NOT_SUPPORTED = 2;   // entry point missing
constexpr HBA_STATUS HBA_STATUS_ERROR_INVALID_HANDLE = 3;  // library index out of range
constexpr HBA_STATUS HBA_STATUS_ERROR_ILLEGAL_INDEX = 6;   // adapter index out of range

// Widths of the text fields of the records, terminator included.
constexpr std::size_t kHbaShortTextSize = 64;   // Manufacturer, SerialNumber
constexpr std::size_t kHbaTextSize = 256;       // every other text field
constexpr std::size_t kHbaWwnSize = 8;
// 32 bytes of 8 bits give 256 bits, one for each type code from 0 to 255.
constexpr std::size_t kHbaFc4TypesSize = 32;    // one bit per FC-4 type code
// Ties the size check on HBA_PORTSTATISTICS to this count, so adding a counter means raising it as
// well.
constexpr std::size_t kHbaCounterCount = 15;    // counters of HBA_PORTSTATISTICS

// A plain array cannot be passed by value, but this struct can, which is how the by-WWN, RNID and
// SCSI entry points below take a WWN.
struct HBA_WWN {
  HBA_UINT8 wwn[kHbaWwnSize];
};

// Wrapping the mask in a struct lets it copy by assignment, as the defaulted copy of FcHbaPort
// does with its two masks.
struct HBA_FC4TYPES {
  HBA_UINT8 bits[kHbaFc4TypesSize];
};

// Every field has alignment 1 except the two 4-byte counts, and those land at 1928 and 1932, both
// multiples of 4, so no padding is inserted anywhere.
struct HBA_ADAPTERATTRIBUTES {
  char Manufacturer[kHbaShortTextSize];
  char SerialNumber[kHbaShortTextSize];
  char Model[kHbaTextSize];
  char ModelDescription[kHbaTextSize];
  HBA_WWN NodeWWN;
  char NodeSymbolicName[kHbaTextSize];
  char HardwareVersion[kHbaTextSize];
  char DriverVersion[kHbaTextSize];
  char OptionROMVersion[kHbaTextSize];
  char FirmwareVersion[kHbaTextSize];
  HBA_UINT32 VendorSpecificID;
  HBA_UINT32 NumberOfPorts;
  char DriverName[kHbaTextSize];
};

// The three WWNs are byte arrays, so PortFcId at 16 and the later 4-byte fields need no padding,
// and the record ends on a multiple of 4.
struct HBA_PORTATTRIBUTES {
  HBA_WWN NodeWWN;
  HBA_WWN PortWWN;
  HBA_UINT32 PortFcId;
  HBA_UINT32 PortType;
  HBA_UINT32 PortState;
  HBA_UINT32 PortSupportedClassofService;
  HBA_FC4TYPES PortSupportedFc4Types;
  HBA_FC4TYPES PortActiveFc4Types;
  char PortSymbolicName[kHbaTextSize];
  char OSDeviceName[kHbaTextSize];
  HBA_UINT32 PortSupportedSpeed;
  HBA_UINT32 PortSpeed;
  HBA_UINT32 PortMaxFrameSize;
  HBA_WWN FabricName;
  HBA_UINT32 NumberofDiscoveredPorts;
};

// Fifteen 8-byte counters leave no room for padding, so counter k sits at k times 8.
struct HBA_PORTSTATISTICS {
  HBA_INT64 SecondsSinceLastReset;
  HBA_INT64 TxFrames;
  HBA_INT64 TxWords;
  HBA_INT64 RxFrames;
  HBA_INT64 RxWords;
  HBA_INT64 LIPCount;
  HBA_INT64 NOSCount;
  HBA_INT64 ErrorFrames;
  HBA_INT64 DumpedFrames;
  HBA_INT64 LinkFailureCount;
  HBA_INT64 LossOfSyncCount;
  HBA_INT64 LossOfSignalCount;
  HBA_INT64 PrimitiveSeqProtocolErrCount;
  HBA_INT64 InvalidTxWordCount;
  HBA_INT64 InvalidCRCCount;
};

// Records that only pass between caller and vendor library.
struct HBA_FCPTARGETMAPPING;
struct HBA_FCPBINDING;
struct HBA_EVENTINFO;
struct HBA_MGMTINFO;

static_assert(sizeof(HBA_WWN) == 8 && alignof(HBA_WWN) == 1, "HBA_WWN");
// 64 + 64 + 256 + 256 reach 640, the node WWN adds 8 for 648, five 256-byte texts reach 1928, the
// two counts reach 1936 and DriverName ends at 2192.
static_assert(sizeof(HBA_ADAPTERATTRIBUTES) == 2192, "HBA_ADAPTERATTRIBUTES size");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, SerialNumber) == 64, "SerialNumber");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, Model) == 128, "Model");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, ModelDescription) == 384, "ModelDescription");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, NodeWWN) == 640, "NodeWWN");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, NodeSymbolicName) == 648, "NodeSymbolicName");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, HardwareVersion) == 904, "HardwareVersion");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, DriverVersion) == 1160, "DriverVersion");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, OptionROMVersion) == 1416, "OptionROMVersion");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, FirmwareVersion) == 1672, "FirmwareVersion");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, VendorSpecificID) == 1928, "VendorSpecificID");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, NumberOfPorts) == 1932, "NumberOfPorts");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, DriverName) == 1936, "DriverName");

// Worked: the speed fields start at 608, three 4-byte fields reach 620, FabricName's 8 bytes reach
// 628 and the discovered-port count ends the record at 632.
static_assert(sizeof(HBA_PORTATTRIBUTES) == 632, "HBA_PORTATTRIBUTES size");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortWWN) == 8, "PortWWN");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortFcId) == 16, "PortFcId");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortType) == 20, "PortType");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortState) == 24, "PortState");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortSupportedClassofService) == 28, "ClassofService");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortSupportedFc4Types) == 32, "SupportedFc4Types");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortActiveFc4Types) == 64, "ActiveFc4Types");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortSymbolicName) == 96, "PortSymbolicName");
static_assert(offsetof(HBA_PORTATTRIBUTES, OSDeviceName) == 352, "OSDeviceName");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortSupportedSpeed) == 608, "PortSupportedSpeed");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortSpeed) == 612, "PortSpeed");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortMaxFrameSize) == 616, "PortMaxFrameSize");
static_assert(offsetof(HBA_PORTATTRIBUTES, FabricName) == 620, "FabricName");
static_assert(offsetof(HBA_PORTATTRIBUTES, NumberofDiscoveredPorts) == 628,
              "NumberofDiscoveredPorts");

static_assert(sizeof(HBA_PORTSTATISTICS) == kHbaCounterCount * sizeof(HBA_INT64),
              "HBA_PORTSTATISTICS size");
// The last of the 15 counters starts at 14 times 8, that is 112.
static_assert(offsetof(HBA_PORTSTATISTICS, InvalidCRCCount) == 112, "InvalidCRCCount");

// The vendor library's entry points, in the standard's order. The library's
// HBA_RegisterLibrary fills them; any of them may be left null.
extern "C" {
// LoadLibraryEntry marks a library failed when this returns 0.
typedef HBA_UINT32 (*HBAGetVersionFunc)();
typedef HBA_STATUS (*HBALoadLibraryFunc)();
typedef HBA_STATUS (*HBAFreeLibraryFunc)();
typedef HBA_UINT32 (*HBAGetNumberOfAdaptersFunc)();
// The caller hands a zero-filled buffer of kHbaVendorNameBufferSize bytes, and a name that does
// not end inside it, or fit the adapter table, is recorded as empty.
typedef HBA_STATUS (*HBAGetAdapterNameFunc)(HBA_UINT32, char*);
// A return of 0 means the open failed, and a vendor handle above 16 bits is closed again and
// reported as 0.
typedef HBA_HANDLE (*HBAOpenAdapterFunc)(char*);
// Its vendor cannot report failure, so a bad handle or missing entry point is dropped without any
// status.
typedef void (*HBACloseAdapterFunc)(HBA_HANDLE);
typedef HBA_STATUS (*HBAGetAdapterAttributesFunc)(HBA_HANDLE, HBA_ADAPTERATTRIBUTES*);
typedef HBA_STATUS (*HBAGetAdapterPortAttributesFunc)(HBA_HANDLE, HBA_UINT32,
                                                       HBA_PORTATTRIBUTES*);
typedef HBA_STATUS (*HBAGetPortStatisticsFunc)(HBA_HANDLE, HBA_UINT32, HBA_PORTSTATISTICS*);
typedef HBA_STATUS (*HBAGetDiscoveredPortAttributesFunc)(HBA_HANDLE, HBA_UINT32, HBA_UINT32,
                                                          HBA_PORTATTRIBUTES*);
typedef HBA_STATUS (*HBAGetPortAttributesByWWNFunc)(HBA_HANDLE, HBA_WWN, HBA_PORTATTRIBUTES*);
typedef HBA_STATUS (*HBASendCTPassThruFunc)(HBA_HANDLE, void*, HBA_UINT32, void*, HBA_UINT32);
typedef void (*HBARefreshInformationFunc)(HBA_HANDLE);
// Like CloseAdapter, a call that cannot be dispatched is skipped without notice.
typedef void (*HBAResetStatisticsFunc)(HBA_HANDLE, HBA_UINT32);
typedef HBA_STATUS (*HBAGetFcpTargetMappingFunc)(HBA_HANDLE, HBA_FCPTARGETMAPPING*);
typedef HBA_STATUS (*HBAGetFcpPersistentBindingFunc)(HBA_HANDLE, HBA_FCPBINDING*);
typedef HBA_STATUS (*HBAGetEventBufferFunc)(HBA_HANDLE, HBA_EVENTINFO*, HBA_UINT32*);
typedef HBA_STATUS (*HBASetRNIDMgmtInfoFunc)(HBA_HANDLE, HBA_MGMTINFO*);
typedef HBA_STATUS (*HBAGetRNIDMgmtInfoFunc)(HBA_HANDLE, HBA_MGMTINFO*);
typedef HBA_STATUS (*HBASendRNIDFunc)(HBA_HANDLE, HBA_WWN, HBA_UINT32, void*, HBA_UINT32*);
typedef HBA_STATUS (*HBAScsiInquiryFunc)(HBA_HANDLE, HBA_WWN, HBA_UINT64, HBA_UINT8, HBA_UINT32,
                                         void*, HBA_UINT32, void*, HBA_UINT32);
typedef HBA_STATUS (*HBAReportLUNsFunc)(HBA_HANDLE, HBA_WWN, void*, HBA_UINT32, void*,
                                        HBA_UINT32);
typedef HBA_STATUS (*HBAReadCapacityFunc)(HBA_HANDLE, HBA_WWN, HBA_UINT64, void*, HBA_UINT32,
                                          void*, HBA_UINT32);
}

// The common library zeroes this table before each registration, and a pointer left null makes its
// dispatcher return HBA_STATUS_ERROR_NOT_SUPPORTED rather than call it.
struct HBA_ENTRYPOINTS {
  HBAGetVersionFunc GetVersionHandler;
  HBALoadLibraryFunc LoadLibraryHandler;
  HBAFreeLibraryFunc FreeLibraryHandler;
  HBAGetNumberOfAdaptersFunc GetNumberOfAdaptersHandler;
  HBAGetAdapterNameFunc GetAdapterNameHandler;
  HBAOpenAdapterFunc OpenAdapterHandler;
  HBACloseAdapterFunc CloseAdapterHandler;
  HBAGetAdapterAttributesFunc GetAdapterAttributesHandler;
  HBAGetAdapterPortAttributesFunc GetAdapterPortAttributesHandler;
  HBAGetPortStatisticsFunc GetPortStatisticsHandler;
  HBAGetDiscoveredPortAttributesFunc GetDiscoveredPortAttributesHandler;
  HBAGetPortAttributesByWWNFunc GetPortAttributesByWWNHandler;
  HBASendCTPassThruFunc SendCTPassThruHandler;
  HBARefreshInformationFunc RefreshInformationHandler;
  HBAResetStatisticsFunc ResetStatisticsHandler;
  HBAGetFcpTargetMappingFunc GetFcpTargetMappingHandler;
  HBAGetFcpPersistentBindingFunc GetFcpPersistentBindingHandler;
  HBAGetEventBufferFunc GetEventBufferHandler;
  HBASetRNIDMgmtInfoFunc SetRNIDMgmtInfoHandler;
  HBAGetRNIDMgmtInfoFunc GetRNIDMgmtInfoHandler;
  HBASendRNIDFunc SendRNIDHandler;
  HBAScsiInquiryFunc ScsiInquiryHandler;
  HBAReportLUNsFunc ReportLUNsHandler;
  HBAReadCapacityFunc ReadCapacityHandler;
};

constexpr std::size_t kHbaEntryPointCount = 24;
// Every member is one function pointer, so the table is 24 pointer widths with no padding.
static_assert(sizeof(HBA_ENTRYPOINTS) == kHbaEntryPointCount * sizeof(void*),
              "HBA_ENTRYPOINTS holds 24 pointers");
// With 8-byte pointers, ReadCapacityHandler sits at 23 times 8, that is 184, and the table ends at
// 192.
static_assert(offsetof(HBA_ENTRYPOINTS, ReadCapacityHandler) == 23 * sizeof(void*),
              "ReadCapacity is the last entry point");

// The one symbol a vendor HBA API library exports for us.
extern "C" typedef HBA_STATUS (*HBARegisterLibraryFunc)(HBA_ENTRYPOINTS*);
