#pragma once
// Building the discovery records every vendor component makes the same way.

#include <string>

#include "component/Records.h"

// A firmware item: its type, the catalogue's version, the version active on
// the adapter, the action for `comparison` (CBaseCmp::CompareVersions or a
// vendor's own comparison, the catalogue's version first), the catalogue
// device's duration and the `shared` text. firmware_id and message stay
// empty.
FirmwareItem MakeFirmwareItem(const wchar_t* type, const std::wstring& version,
                              const std::wstring& active_version, int comparison,
                              const std::wstring& duration, const wchar_t* shared = kItemSharedNo);

// A discovered device without items: its device_id and the catalogue
// device's model as its product_id. busnumber and funcnumber stay empty.
DiscoveredDevice MakeDevice(const std::wstring& device_id, const ReferenceDevice& reference);
