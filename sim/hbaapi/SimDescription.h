#pragma once
// The description that steers a simulated vendor library: its adapters,
// their attributes, ports and counters, and the calls that are to fail.
//
// A simulated library reads the file next to itself: the path it was
// loaded from with ".desc" appended (/usr/lib/libqlsdm.so reads
// /usr/lib/libqlsdm.so.desc). A missing file describes a library without
// adapters. One directive per line; "#" starts a comment line; the first
// word is the directive, the rest of the line its value. Text values keep
// their spaces and take the escapes \t, \n, \\ and \xHH. Numbers are
// decimal or 0x-hexadecimal.
//
// Library:      calls PATH        append one line per call to PATH
//               count N           report N adapters, whatever is described
//               every-index       answer for every index: one past the
//                                 described adapters is the last of them
//                                 (with count, a library serving N adapters)
//               version N         what GetVersion returns (default 1)
//               missing NAME      leave entry point NAME (e.g. GetVersion) null
//               fail NAME [S]     make call NAME return S (default 1); library
//                                 calls: RegisterLibrary, GetVersion (returns 0),
//                                 LoadLibrary, ZELTFC_LoadLibrary and the
//                                 pass-through calls (SendCTPassThru, ...)
// Adapter:      adapter NAME      starts an adapter; later lines describe it
//                                 (without NAME: its name is empty)
//               handle N          the handle OpenAdapter returns (default position+1)
//               manufacturer, serial, model, description, symbolic, hardware,
//               driver, optionrom, firmware, drivername TEXT
//               nodewwn XX:XX:XX:XX:XX:XX:XX:XX
//               vendorspecific N  VendorSpecificID of the standard attributes
//               numberofports N   NumberOfPorts (default: the ports described)
//               subsystem N       subsystem-ID word of the extension record
//               pci SEG BUS FUNC  PCI location of the extension record (hex)
//               unterminated-name the name fills the whole buffer, no NUL
//               fail NAME [S]     GetAdapterName, OpenAdapter (returns 0),
//                                 GetAdapterAttributes, ZELTFC_GetAdapterName,
//                                 ZELTFC_OpenAdapter, ZELTFC_GetAdapterAttributes2
// Port:         port              starts a port of the current adapter
//               portwwn, fabric WWN; fcid, type, state, speed, supportedspeed,
//               maxframe N; portsymbolic, osdevice TEXT
//               stats N1 ... N15  the 15 counters, in record order
//               fail NAME [S]     GetAdapterPortAttributes, GetPortStatistics

#include <map>
#include <string>
#include <vector>

#include "hba/HbaApiTypes.h"
#include "hba/VendorExtension.h"

namespace sim {

// Calls that are to fail, with the status they return.
typedef std::map<std::string, HBA_STATUS> FailureMap;

struct Port {
  HBA_PORTATTRIBUTES attributes = {};
  HBA_PORTSTATISTICS statistics = {};
  FailureMap failures;
};

struct Adapter {
  std::string name;
  HBA_HANDLE handle = 0;
  bool unterminatedName = false;
  HBA_ADAPTERATTRIBUTES attributes = {};
  bool numberOfPortsGiven = false;
  HBA_UINT32 subsystemIds = 0;
  HBA_UINT8 pciSegment = 0;
  HBA_UINT8 pciBus = 0;
  HBA_UINT8 pciFunction = 0;
  std::vector<Port> ports;
  FailureMap failures;
};

struct Description {
  std::string callLog;
  bool countGiven = false;
  HBA_UINT32 count = 0;
  bool everyIndex = false;
  HBA_UINT32 version = 1;
  std::vector<std::string> missing;
  FailureMap failures;
  std::vector<Adapter> adapters;

  HBA_UINT32 AdapterCount() const;
  // The adapter OpenAdapter hands `handle` out for, or null.
  const Adapter* ByHandle(HBA_HANDLE handle) const;
  const Adapter* ByName(const char* name) const;
  const Adapter* ByIndex(HBA_UINT32 index) const;
  bool IsMissing(const char* entryPoint) const;
  // 0, or the status the library-level call `call` is to fail with.
  HBA_STATUS Failure(const char* call) const;
  // Appends a line to the call log, printf-style.
  void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

// 0, or the status the call is to fail with for this adapter or port.
HBA_STATUS Failure(const FailureMap& failures, const char* call);

// The status a call on `object` (an Adapter or a Port) returns: `absent`
// when there is no such object, else its injected failure or 0.
template <typename Object>
HBA_STATUS CallStatus(const Object* object, const char* call, HBA_STATUS absent) {
  return object == nullptr ? absent : Failure(object->failures, call);
}

// The description of the simulated library this code is linked into, read
// on first use and kept until the library is unloaded.
const Description& TheDescription();

// The calls both simulated libraries offer, each under the call name that
// its description's failures and its call log use.
// Writes the name of the adapter at `index` into a buffer of `size` bytes.
HBA_STATUS GetAdapterName(const char* call, HBA_UINT32 index, char* name, std::size_t size);
// The handle of the adapter named `name`, or 0.
HBA_HANDLE OpenAdapter(const char* call, const char* name);
// Fills the vendor extension's record of the adapter behind `handle`.
HBA_STATUS GetAdapterAttributes2(HBA_HANDLE handle, AdapterAttributes2* record);


}  // namespace sim
