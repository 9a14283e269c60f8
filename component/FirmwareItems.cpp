/*
 * Fills the two discovery records that vendor components build the same way: a firmware item from
 * the catalogue's and the adapter's versions, and an item-less device named by its id and the
 * catalogue model.
 */
#include "component/FirmwareItems.h"

FirmwareItem MakeFirmwareItem(const wchar_t* type, const std::wstring& version,
                              const std::wstring& active_version, int comparison,
                              const std::wstring& duration, const wchar_t* shared) {
  FirmwareItem item;
  item.type = type;
  item.version = version;
  item.active_version = active_version;
  // The action comes from the comparison alone, not from the two version texts stored above.
  item.action = ActionForComparison(comparison);
  item.duration = duration;
  item.shared = shared;
  return item;
}

DiscoveredDevice MakeDevice(const std::wstring& device_id, const ReferenceDevice& reference) {
  DiscoveredDevice device;
  device.device_id = device_id;
  device.product_id = reference.model;
  return device;
}
