#pragma once
// One Fibre Channel adapter as the HBA API and its vendor report it: name,
// adapter attributes, ports, subsystem-ID word and PCI location.
//
// An adapter is refreshed once (Refresh, under its own mutex) and located
// once (ReadPciInfo), then only read. Destroying an adapter unloads every
// HBA API library.

#include <pthread.h>

#include <string>
#include <vector>

#include "hba/FcHbaPort.h"
#include "hba/HbaApiTypes.h"

// The most ports of one adapter that are read. The count comes from the
// vendor library's record; real adapters have a handful of ports, and a
// count beyond this one is nonsense that must not make a refresh run for
// billions of calls or grow the port vector without end.
constexpr HBA_UINT32 kFcHbaMaxPortsRead = 64;

class FcHbaAdapter {
 public:
  FcHbaAdapter();
  virtual ~FcHbaAdapter();
  FcHbaAdapter(const FcHbaAdapter&) = delete;
  FcHbaAdapter& operator=(const FcHbaAdapter&) = delete;

  // Reads name, attributes and ports through the HBA API. 0 when every
  // read succeeded, 1 when any failed or ports past kFcHbaMaxPortsRead were
  // left unread (what was read is kept).
  int Refresh();
  // Takes the subsystem-ID word and PCI location from the vendor's
  // management library; keeps the former values when it cannot.
  void ReadPciInfo();
  // Tidies the texts of a freshly read attribute record in place.
  static void NormalizeAttributes(HBA_ADAPTERATTRIBUTES& attributes);

  std::string GetNodeWWNText() const;

  HBA_UINT32 Index;  // position in the HBA API's adapter table; set by the enumerator

  const std::vector<FcHbaPort>& GetPorts() const { return Ports; }
  std::string GetName() const { return Name; }
  std::string GetManufacturer() const { return Manufacturer; }
  std::string GetSerialNumber() const { return SerialNumber; }
  std::string GetModel() const { return Model; }
  std::string GetModelDescription() const { return ModelDescription; }
  std::string GetNodeSymbolicName() const { return NodeSymbolicName; }
  std::string GetHardwareVersion() const { return HardwareVersion; }
  std::string GetDriverVersion() const { return DriverVersion; }
  std::string GetOptionROMVersion() const { return OptionROMVersion; }
  std::string GetFirmwareVersion() const { return FirmwareVersion; }
  std::string GetDriverName() const { return DriverName; }
  const HBA_UINT8* GetNodeWWN() const { return NodeWWN; }
  HBA_UINT32 GetNumberOfPorts() const { return NumberOfPorts; }
  HBA_UINT32 GetSubsystemIds() const { return SubsystemIds; }
  HBA_UINT8 GetPciSegment() const { return PciSegment; }
  HBA_UINT8 GetPciBus() const { return PciBus; }
  HBA_UINT8 GetPciFunction() const { return PciFunction; }

 private:
  // Reads the ports of the open adapter into Ports; false when any read failed.
  bool ReadPorts(HBA_HANDLE handle);
  void CopyAttributes(const HBA_ADAPTERATTRIBUTES& attributes);

  std::vector<FcHbaPort> Ports;  // ports whose attributes were read, in port order
  std::string Name;
  std::string Manufacturer;
  std::string SerialNumber;
  std::string Model;
  std::string ModelDescription;
  HBA_UINT8 NodeWWN[kHbaWwnSize];
  std::string NodeSymbolicName;
  std::string HardwareVersion;
  std::string DriverVersion;
  std::string OptionROMVersion;
  std::string FirmwareVersion;
  HBA_UINT32 NumberOfPorts;
  std::string DriverName;
  // VendorSpecificID, replaced by the vendor extension's word when it finds
  // the adapter; low and high 16 bits are the two subsystem ids.
  HBA_UINT32 SubsystemIds;
  HBA_UINT8 PciBus;
  HBA_UINT8 PciFunction;
  HBA_UINT8 PciSegment;
  pthread_mutex_t Mutex;  // held while the adapter refreshes
};
