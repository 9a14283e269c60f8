// A simulated vendor management library with the seven ZELTFC_ functions,
// steered by the same description file as the simulated HBA API library
// (sim/hbaapi/SimDescription.h): the path it was loaded from plus ".desc".
// Built under the names libqlsdm, libemsdm and bfahbaapi, and, for each of
// its functions, linked without it (sim/mgmt/CMakeLists.txt).

#include "sim/hbaapi/SimDescription.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// The size of the name buffer the system hands ZELTFC_GetAdapterName.
constexpr std::size_t kNameBufferSize = 1024;
}  // namespace

using sim::TheDescription;

SIM_EXPORT HBA_STATUS ZELTFC_LoadLibrary() {
  TheDescription().Log("ZELTFC_LoadLibrary");
  return TheDescription().Failure("ZELTFC_LoadLibrary");
}

SIM_EXPORT HBA_UINT32 ZELTFC_GetNumberOfAdapters() {
  TheDescription().Log("ZELTFC_GetNumberOfAdapters");
  return TheDescription().AdapterCount();
}

SIM_EXPORT HBA_STATUS ZELTFC_GetAdapterName(HBA_UINT32 index, char* name) {
  return sim::GetAdapterName("ZELTFC_GetAdapterName", index, name, kNameBufferSize);
}

SIM_EXPORT HBA_HANDLE ZELTFC_OpenAdapter(char* name) {
  return sim::OpenAdapter("ZELTFC_OpenAdapter", name);
}

SIM_EXPORT HBA_STATUS ZELTFC_GetAdapterAttributes2(HBA_HANDLE handle, AdapterAttributes2* record) {
  return sim::GetAdapterAttributes2(handle, record);
}

SIM_EXPORT void ZELTFC_CloseAdapter(HBA_HANDLE handle) {
  TheDescription().Log("ZELTFC_CloseAdapter %u", handle);
}

SIM_EXPORT HBA_STATUS ZELTFC_FreeLibrary() {
  TheDescription().Log("ZELTFC_FreeLibrary");
  return HBA_STATUS_OK;
}
