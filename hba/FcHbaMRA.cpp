#include "hba/FcHbaMRA.h"

#include <new>

#include "hba/HbaLibrary.h"

FcHbaMRA::FcHbaMRA()
    : AdapterCount(HBA_LoadLibrary() == HBA_STATUS_OK ? HBA_GetNumberOfAdapters() : 0) {}

FcHbaAdapter* FcHbaMRA::GetFirstAdapter(HBA_UINT32* status) {
  *status = kFcHbaGetOk;
  if (AdapterCount == 0) return nullptr;
  return CreateAdapter(0, status);
}

FcHbaAdapter* FcHbaMRA::GetNextAdapter(const FcHbaAdapter* previous, HBA_UINT32* status) {
  if (previous == nullptr) return nullptr;
  const HBA_UINT32 index = previous->Index + 1;
  if (index >= AdapterCount) return nullptr;
  return CreateAdapter(index, status);
}

FcHbaAdapter* FcHbaMRA::CreateAdapter(HBA_UINT32 index, HBA_UINT32* status) {
  FcHbaAdapter* adapter = nullptr;
  // Running out of memory while building an adapter ends the enumeration
  // instead of the run. Besides the run's entry point (RunComponentMain),
  // which ends the run on any exception, only the catalogue's load catches
  // one too (exhausted memory makes the catalogue unreadable), and the parse
  // arena, which refuses a request where its own bookkeeping cannot grow.
  try {
    adapter = new FcHbaAdapter();
    adapter->Index = index;
    *status = static_cast<HBA_UINT32>(adapter->Refresh());
    adapter->ReadPciInfo();
    return adapter;
  } catch (const std::bad_alloc&) {
    delete adapter;
    *status = kFcHbaGetNoMemory;
    return nullptr;
  }
}
