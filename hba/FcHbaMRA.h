#pragma once
// The adapter enumerator: loads the HBA API libraries, counts their
// adapters and hands them out one at a time, refreshed and PCI-located.
// It holds no adapter and unloads no library.

#include "hba/FcHbaAdapter.h"
#include "hba/HbaApiTypes.h"

// Status of GetFirstAdapter and GetNextAdapter.
enum FcHbaGetStatus : HBA_UINT32 {
  kFcHbaGetOk = 0,
  kFcHbaGetIncomplete = 1,   // some attribute read of the adapter failed
  kFcHbaGetNoMemory = 2,     // the adapter could not be allocated; enumeration ends
};

class FcHbaMRA {
 public:
  FcHbaMRA();
  virtual ~FcHbaMRA() = default;
  FcHbaMRA(const FcHbaMRA&) = delete;
  FcHbaMRA& operator=(const FcHbaMRA&) = delete;

  // A new adapter (owned by the caller) for adapter index 0, or null.
  FcHbaAdapter* GetFirstAdapter(HBA_UINT32* status);
  // A new adapter for the index after `previous`, or null past the last
  // one, in which case `status` is left as it was.
  FcHbaAdapter* GetNextAdapter(const FcHbaAdapter* previous, HBA_UINT32* status);

  // Adapters the HBA API reported when the enumerator was built; 0 when the
  // libraries could not be loaded.
  HBA_UINT32 AdapterCount;

 private:
  FcHbaAdapter* CreateAdapter(HBA_UINT32 index, HBA_UINT32* status);
};
