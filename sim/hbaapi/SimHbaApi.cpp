// A simulated SNIA HBA API vendor library. Its adapters, attributes, ports,
// counters and failures come from its description file (SimDescription.h);
// every call is appended to the call log when the description names one.
// Built with SIM_WITH_EXTENSION it also exports the management extension
// ZELTFC_GetAdapterAttributes2, as a vendor's management library that
// doubles as its HBA API library does.

#include <cstring>

#include "hba/HbaText.h"
#include "sim/hbaapi/SimDescription.h"

// extern "C" keeps the exported names unmangled, so a loader can look up HBA_RegisterLibrary and
// ZELTFC_GetAdapterAttributes2 by their plain names; default visibility exports them even when the
// build hides other symbols by default.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using sim::TheDescription;

// The injected status itself is discarded: with "fail GetVersion 5" the call returns 0, not 5, and
// without a failure it returns the described version, 1 unless a version line sets it.
HBA_UINT32 GetVersion() {
  TheDescription().Log("GetVersion");
  return TheDescription().Failure("GetVersion") != HBA_STATUS_OK ? 0 : TheDescription().version;
}

// Returns the status of a library-level "fail LoadLibrary" line, or 0 when the description names
// none.
HBA_STATUS LoadLibrary() {
  TheDescription().Log("LoadLibrary");
  return TheDescription().Failure("LoadLibrary");
}

// Never looks up a failure, so a "fail FreeLibrary" line has no effect on this call.
HBA_STATUS FreeLibrary() {
  TheDescription().Log("FreeLibrary");
  return HBA_STATUS_OK;
}

// AdapterCount applies the count directive, so this can report more adapters than are described;
// the call cannot be made to fail.
HBA_UINT32 GetNumberOfAdapters() {
  TheDescription().Log("GetNumberOfAdapters");
  return TheDescription().AdapterCount();
}

// The HBA API name buffer is kHbaTextSize bytes; the management library passes its own 1024-byte
// size to the same helper, and the call name picks the adapter's failure entry and the log line.
HBA_STATUS GetAdapterName(HBA_UINT32 index, char* name) {
  return sim::GetAdapterName("GetAdapterName", index, name, kHbaTextSize);
}

// The shared helper gives 0 for a name no adapter has, or when the adapter injects a failure for
// the call.
HBA_HANDLE OpenAdapter(char* name) { return sim::OpenAdapter("OpenAdapter", name); }

// Only logs: the handle is not checked, so closing an unknown handle goes unnoticed.
void CloseAdapter(HBA_HANDLE handle) { TheDescription().Log("CloseAdapter %u", handle); }

// Logging comes before the lookup, so calls with unknown handles and calls that fail on purpose
// still appear in the call log.
HBA_STATUS GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes) {
  TheDescription().Log("GetAdapterAttributes %u", handle);
  const sim::Adapter* adapter = TheDescription().ByHandle(handle);
  const HBA_STATUS status =
      sim::CallStatus(adapter, "GetAdapterAttributes", HBA_STATUS_ERROR_INVALID_HANDLE);
  // When the handle is unknown, CallStatus returns the nonzero INVALID_HANDLE, so past this point
  // adapter is never null and the copy is done only on success.
  if (status != HBA_STATUS_OK) return status;
  *attributes = adapter->attributes;
  return HBA_STATUS_OK;
}

// The bound is the number of port lines, not the NumberOfPorts attribute: with "numberofports 4"
// and two ports described, indices 2 and 3 yield null.
const sim::Port* PortOf(HBA_HANDLE handle, HBA_UINT32 index) {
  const sim::Adapter* adapter = TheDescription().ByHandle(handle);
  if (adapter == nullptr || index >= adapter->ports.size()) return nullptr;
  return &adapter->ports[index];
}

// An unknown handle and an index past the described ports both end as ILLEGAL_INDEX, because
// PortOf merges the two into one null result.
HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 index,
                                    HBA_PORTATTRIBUTES* attributes) {
  TheDescription().Log("GetAdapterPortAttributes %u %u", handle, index);
  const sim::Port* port = PortOf(handle, index);
  const HBA_STATUS status =
      sim::CallStatus(port, "GetAdapterPortAttributes", HBA_STATUS_ERROR_ILLEGAL_INDEX);
  if (status != HBA_STATUS_OK) return status;
  *attributes = port->attributes;
  return HBA_STATUS_OK;
}

// The same lookup as the port attributes, with its own failure name, so one port can fail its
// statistics while still serving its attributes.
HBA_STATUS GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 index, HBA_PORTSTATISTICS* statistics) {
  TheDescription().Log("GetPortStatistics %u %u", handle, index);
  const sim::Port* port = PortOf(handle, index);
  const HBA_STATUS status =
      sim::CallStatus(port, "GetPortStatistics", HBA_STATUS_ERROR_ILLEGAL_INDEX);
  if (status != HBA_STATUS_OK) return status;
  *statistics = port->statistics;
  return HBA_STATUS_OK;
}

// The calls the system passes through without using: each logs its
// arguments and returns the status the description gives it.
HBA_STATUS GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                       HBA_PORTATTRIBUTES*) {
  // These calls use the library-level failures, not an adapter's, and never write their output
  // buffers, not even when they succeed.
  TheDescription().Log("GetDiscoveredPortAttributes %u %u %u", handle, port, discovered);
  return TheDescription().Failure("GetDiscoveredPortAttributes");
}

HBA_STATUS GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn, HBA_PORTATTRIBUTES*) {
  // The WWN is logged as the text FormatWwn makes of its eight bytes.
  TheDescription().Log("GetPortAttributesByWWN %u %s", handle, FormatWwn(wwn.wwn).c_str());
  return TheDescription().Failure("GetPortAttributesByWWN");
}

HBA_STATUS SendCTPassThru(HBA_HANDLE handle, void*, HBA_UINT32 requestSize, void*,
                          HBA_UINT32 responseSize) {
  TheDescription().Log("SendCTPassThru %u %u %u", handle, requestSize, responseSize);
  return TheDescription().Failure("SendCTPassThru");
}

// Returns nothing, so this call and ResetStatistics can only be logged, never made to fail.
void RefreshInformation(HBA_HANDLE handle) {
  TheDescription().Log("RefreshInformation %u", handle);
}

void ResetStatistics(HBA_HANDLE handle, HBA_UINT32 port) {
  TheDescription().Log("ResetStatistics %u %u", handle, port);
}

HBA_STATUS GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING*) {
  TheDescription().Log("GetFcpTargetMapping %u", handle);
  return TheDescription().Failure("GetFcpTargetMapping");
}

HBA_STATUS GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING*) {
  TheDescription().Log("GetFcpPersistentBinding %u", handle);
  return TheDescription().Failure("GetFcpPersistentBinding");
}

HBA_STATUS GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO*, HBA_UINT32* count) {
  // count is dereferenced for the log line, so the caller must pass a valid pointer; SendRNID does
  // the same with size.
  TheDescription().Log("GetEventBuffer %u %u", handle, *count);
  return TheDescription().Failure("GetEventBuffer");
}

HBA_STATUS SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO*) {
  TheDescription().Log("SetRNIDMgmtInfo %u", handle);
  return TheDescription().Failure("SetRNIDMgmtInfo");
}

HBA_STATUS GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO*) {
  TheDescription().Log("GetRNIDMgmtInfo %u", handle);
  return TheDescription().Failure("GetRNIDMgmtInfo");
}

HBA_STATUS SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_UINT32 type, void*, HBA_UINT32* size) {
  TheDescription().Log("SendRNID %u %s %u %u", handle, FormatWwn(wwn.wwn).c_str(), type, *size);
  return TheDescription().Failure("SendRNID");
}

HBA_STATUS ScsiInquiry(HBA_HANDLE handle, HBA_WWN wwn, HBA_UINT64 lun, HBA_UINT8 evpd,
                       HBA_UINT32 page, void*, HBA_UINT32 responseSize, void*,
                       HBA_UINT32 senseSize) {
  // The casts match %llu whatever type HBA_UINT64 stands for.
  TheDescription().Log("ScsiInquiry %u %s %llu %u %u %u %u", handle, FormatWwn(wwn.wwn).c_str(),
                       static_cast<unsigned long long>(lun), evpd, page, responseSize, senseSize);
  return TheDescription().Failure("ScsiInquiry");
}

HBA_STATUS ReportLUNs(HBA_HANDLE handle, HBA_WWN wwn, void*, HBA_UINT32 responseSize, void*,
                      HBA_UINT32 senseSize) {
  TheDescription().Log("ReportLUNs %u %s %u %u", handle, FormatWwn(wwn.wwn).c_str(), responseSize,
                       senseSize);
  return TheDescription().Failure("ReportLUNs");
}

HBA_STATUS ReadCapacity(HBA_HANDLE handle, HBA_WWN wwn, HBA_UINT64 lun, void*,
                        HBA_UINT32 responseSize, void*, HBA_UINT32 senseSize) {
  TheDescription().Log("ReadCapacity %u %s %llu %u %u", handle, FormatWwn(wwn.wwn).c_str(),
                       static_cast<unsigned long long>(lun), responseSize, senseSize);
  return TheDescription().Failure("ReadCapacity");
}

// Sets an entry point unless the description leaves it missing.
template <typename Func>
void Offer(Func* slot, Func function, const char* name) {
  *slot = TheDescription().IsMissing(name) ? nullptr : function;
}

}  // namespace

// On an injected failure it returns before touching the table, so the caller's table keeps
// whatever it held.
SIM_EXPORT HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* entryPoints) {
  TheDescription().Log("RegisterLibrary");
  const HBA_STATUS failure = TheDescription().Failure("RegisterLibrary");
  if (failure != HBA_STATUS_OK) return failure;
  // Zeroing first leaves every slot that is not assigned below null, as if the library lacked it.
  std::memset(entryPoints, 0, sizeof *entryPoints);
  HBA_ENTRYPOINTS& e = *entryPoints;
  // Each name given to Offer is the name a "missing" line uses: the field name without "Handler".
  Offer(&e.GetVersionHandler, &GetVersion, "GetVersion");
  Offer(&e.LoadLibraryHandler, &LoadLibrary, "LoadLibrary");
  Offer(&e.FreeLibraryHandler, &FreeLibrary, "FreeLibrary");
  Offer(&e.GetNumberOfAdaptersHandler, &GetNumberOfAdapters, "GetNumberOfAdapters");
  Offer(&e.GetAdapterNameHandler, &GetAdapterName, "GetAdapterName");
  Offer(&e.OpenAdapterHandler, &OpenAdapter, "OpenAdapter");
  Offer(&e.CloseAdapterHandler, &CloseAdapter, "CloseAdapter");
  Offer(&e.GetAdapterAttributesHandler, &GetAdapterAttributes, "GetAdapterAttributes");
  Offer(&e.GetAdapterPortAttributesHandler, &GetAdapterPortAttributes, "GetAdapterPortAttributes");
  Offer(&e.GetPortStatisticsHandler, &GetPortStatistics, "GetPortStatistics");
  Offer(&e.GetDiscoveredPortAttributesHandler, &GetDiscoveredPortAttributes,
        "GetDiscoveredPortAttributes");
  Offer(&e.GetPortAttributesByWWNHandler, &GetPortAttributesByWWN, "GetPortAttributesByWWN");
  Offer(&e.SendCTPassThruHandler, &SendCTPassThru, "SendCTPassThru");
  Offer(&e.RefreshInformationHandler, &RefreshInformation, "RefreshInformation");
  Offer(&e.ResetStatisticsHandler, &ResetStatistics, "ResetStatistics");
  Offer(&e.GetFcpTargetMappingHandler, &GetFcpTargetMapping, "GetFcpTargetMapping");
  Offer(&e.GetFcpPersistentBindingHandler, &GetFcpPersistentBinding, "GetFcpPersistentBinding");
  Offer(&e.GetEventBufferHandler, &GetEventBuffer, "GetEventBuffer");
  Offer(&e.SetRNIDMgmtInfoHandler, &SetRNIDMgmtInfo, "SetRNIDMgmtInfo");
  Offer(&e.GetRNIDMgmtInfoHandler, &GetRNIDMgmtInfo, "GetRNIDMgmtInfo");
  Offer(&e.SendRNIDHandler, &SendRNID, "SendRNID");
  Offer(&e.ScsiInquiryHandler, &ScsiInquiry, "ScsiInquiry");
  Offer(&e.ReportLUNsHandler, &ReportLUNs, "ReportLUNs");
  Offer(&e.ReadCapacityHandler, &ReadCapacity, "ReadCapacity");
  return HBA_STATUS_OK;
}

#ifdef SIM_WITH_EXTENSION
// The extension takes this library's own handle.
SIM_EXPORT HBA_STATUS ZELTFC_GetAdapterAttributes2(HBA_HANDLE handle, AdapterAttributes2* record) {
  // The handle must come from this library's own OpenAdapter, since the helper resolves it in this
  // library's description.
  return sim::GetAdapterAttributes2(handle, record);
}
#endif
