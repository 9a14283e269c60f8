#pragma once
// Finds an adapter's PCI vendor and device ids in sysfs from its PCI
// location, confirmed by its two subsystem ids.

#include <cstdint>
#include <string>

// What the lookup gives when no device directory is found or its ids
// cannot be read.
inline constexpr const char* kPciIdsUnknown = "N/A";

// "%.4x%.4x" of the vendor and device id of the first PCI device directory
// under /sys whose name matches segment:bus:*.function and whose
// subsystem_vendor and subsystem_device files hold one of the two
// subsystem ids each; "N/A" when there is none.
std::string LookupPciIdsInSysfs(std::uint8_t segment, std::uint8_t bus, std::uint8_t function,
                                std::uint16_t subsystemLow, std::uint16_t subsystemHigh);

// The three shell commands of the lookup, exposed for their exact form.
std::string SysfsSearchCommand(std::uint8_t segment, std::uint8_t bus, std::uint8_t function);
std::string SysfsConfirmCommand(const std::string& directory, std::uint16_t subsystemLow,
                                std::uint16_t subsystemHigh);
std::string SysfsReadIdsCommand(const std::string& directory);
