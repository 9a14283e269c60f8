/*
 * Simulates an HBA library from a text description file: the file named after the shared object
 * that holds this code, with ".desc" appended, is parsed once into a Description that every entry
 * point shares. Parse reads one keyword per line; "adapter" and "port" open new records, and later
 * field lines fill the newest port, else the newest adapter. "fail" lines file a status under a
 * call name, per port, per adapter or for the whole library. Each entry point logs its call when a
 * log file is named, looks up the adapter, and either returns a status or fills the caller's
 * record.
 */
#include "sim/hbaapi/SimDescription.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {
namespace {

// Appended to the loaded object's path, so "/lib/libx.so" is described by "/lib/libx.so.desc";
// when the path is unknown the name is just ".desc", relative to the working directory.
constexpr const char* kDescriptionSuffix = ".desc";
// Status stored for a "fail" line that names a call but no status.
constexpr HBA_STATUS kDefaultFailure = HBA_STATUS_ERROR;
constexpr int kHexBase = 16;
constexpr std::size_t kHexEscapeDigits = 2;

// Calls whose failures belong to an adapter or to a port; every other
// failure belongs to the library.
const char* const kAdapterCalls[] = {
    "GetAdapterName",        "OpenAdapter",        "GetAdapterAttributes",
    "ZELTFC_GetAdapterName", "ZELTFC_OpenAdapter", "ZELTFC_GetAdapterAttributes2",
};
const char* const kPortCalls[] = {"GetAdapterPortAttributes", "GetPortStatistics"};

// Exact, case-sensitive comparison against each listed name in turn.
template <std::size_t N>
bool Contains(const char* const (&names)[N], const std::string& name) {
  for (const char* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

// Base 0 reads the prefix: "0x10" gives 16, "010" gives 8 and "16" gives 16; text that is not a
// number gives 0.
HBA_UINT64 Number(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 0); }

// Handles "\t", "\n" and "\xHH" with two hex digits; any other escaped character stands for
// itself, so "\\" gives one backslash. A backslash at the very end is kept as it is. "\x" without
// two characters after it yields "x" followed by whatever characters remain.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == 't') {
      out += '\t';
    } else if (next == 'n') {
      out += '\n';
    } else if (next == 'x' && i + kHexEscapeDigits < text.size()) {
      out += static_cast<char>(std::strtoul(text.substr(i + 1, kHexEscapeDigits).c_str(),
                                            nullptr, kHexBase));
      i += kHexEscapeDigits;
    } else {
      out += next;
    }
  }
  return out;
}

// Copies a text into a record field. A text as long as the field or longer
// fills it without terminator: that is how a careless vendor behaves.
template <std::size_t Width>
void SetText(char (&field)[Width], const std::string& text) {
  // Zeroing first gives a shorter text its terminator and zero padding.
  std::memset(field, 0, Width);
  std::memcpy(field, text.data(), text.size() < Width ? text.size() : Width);
}

// Colon-separated hex bytes fill the WWN in order; missing parts give 0, so "20:00:aa" gives 20 00
// aa followed by zeros.
void SetWwn(HBA_WWN& wwn, const std::string& text) {
  std::istringstream in(text);
  for (HBA_UINT8& byte : wwn.wwn) {
    std::string part;
    std::getline(in, part, ':');
    byte = static_cast<HBA_UINT8>(std::strtoul(part.c_str(), nullptr, kHexBase));
  }
}

// A value of "call status" maps the call to that status; a later line for the same call replaces
// the earlier one.
void AddFailure(FailureMap& failures, const std::string& value) {
  std::istringstream in(value);
  std::string call;
  std::string status;
  in >> call >> status;
  failures[call] = status.empty() ? kDefaultFailure : static_cast<HBA_STATUS>(Number(status));
}

// An unknown key returns false and changes nothing; Parse ignores this result, so stray keys are
// dropped.
bool SetAdapterField(Adapter& adapter, const std::string& key, const std::string& value) {
  HBA_ADAPTERATTRIBUTES& a = adapter.attributes;
  if (key == "handle") adapter.handle = static_cast<HBA_HANDLE>(Number(value));
  else if (key == "manufacturer") SetText(a.Manufacturer, Unescape(value));
  else if (key == "serial") SetText(a.SerialNumber, Unescape(value));
  else if (key == "model") SetText(a.Model, Unescape(value));
  else if (key == "description") SetText(a.ModelDescription, Unescape(value));
  else if (key == "nodewwn") SetWwn(a.NodeWWN, value);
  else if (key == "symbolic") SetText(a.NodeSymbolicName, Unescape(value));
  else if (key == "hardware") SetText(a.HardwareVersion, Unescape(value));
  else if (key == "driver") SetText(a.DriverVersion, Unescape(value));
  else if (key == "optionrom") SetText(a.OptionROMVersion, Unescape(value));
  else if (key == "firmware") SetText(a.FirmwareVersion, Unescape(value));
  else if (key == "drivername") SetText(a.DriverName, Unescape(value));
  else if (key == "vendorspecific") a.VendorSpecificID = static_cast<HBA_UINT32>(Number(value));
  else if (key == "subsystem") adapter.subsystemIds = static_cast<HBA_UINT32>(Number(value));
  else if (key == "unterminated-name") adapter.unterminatedName = true;
  else if (key == "numberofports") {
    // The flag keeps this count from being replaced by the number of port lines when Parse
    // finishes.
    a.NumberOfPorts = static_cast<HBA_UINT32>(Number(value));
    adapter.numberOfPortsGiven = true;
  } else if (key == "pci") {
    // Three whitespace-separated hex fields: segment, bus and function; a missing field parses as
    // 0.
    std::istringstream in(value);
    std::string segment, bus, function;
    in >> segment >> bus >> function;
    adapter.pciSegment = static_cast<HBA_UINT8>(std::strtoul(segment.c_str(), nullptr, kHexBase));
    adapter.pciBus = static_cast<HBA_UINT8>(std::strtoul(bus.c_str(), nullptr, kHexBase));
    adapter.pciFunction = static_cast<HBA_UINT8>(std::strtoul(function.c_str(), nullptr, kHexBase));
  } else {
    return false;
  }
  return true;
}

// Returning false for a key that is not a port field lets Parse try it as an adapter field on the
// same line.
bool SetPortField(Port& port, const std::string& key, const std::string& value) {
  HBA_PORTATTRIBUTES& p = port.attributes;
  if (key == "portwwn") SetWwn(p.PortWWN, value);
  else if (key == "fabric") SetWwn(p.FabricName, value);
  else if (key == "fcid") p.PortFcId = static_cast<HBA_UINT32>(Number(value));
  else if (key == "type") p.PortType = static_cast<HBA_UINT32>(Number(value));
  else if (key == "state") p.PortState = static_cast<HBA_UINT32>(Number(value));
  else if (key == "speed") p.PortSpeed = static_cast<HBA_UINT32>(Number(value));
  else if (key == "supportedspeed") p.PortSupportedSpeed = static_cast<HBA_UINT32>(Number(value));
  else if (key == "maxframe") p.PortMaxFrameSize = static_cast<HBA_UINT32>(Number(value));
  else if (key == "portsymbolic") SetText(p.PortSymbolicName, Unescape(value));
  else if (key == "osdevice") SetText(p.OSDeviceName, Unescape(value));
  else if (key == "stats") {
    std::istringstream in(value);
    // Reads up to kHbaCounterCount whitespace-separated numbers in order; after the first failed
    // read the remaining counters stay 0. The whole array is then copied as raw bytes into
    // port.statistics.
    HBA_INT64 counters[kHbaCounterCount] = {};
    for (HBA_INT64& counter : counters) in >> counter;
    std::memcpy(&port.statistics, counters, sizeof counters);
  } else {
    return false;
  }
  return true;
}

// The key is the first token after leading blanks, and the value is everything after the single
// blank that ends it. For example, "  model  X" gives key "model" and value " X", keeping the
// second blank. Lines that are blank or start with "#" are skipped.
void Parse(std::istream& in, Description& description) {
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::size_t keyEnd = line.find_first_of(" \t", start);
    const std::string key = line.substr(start, keyEnd - start);
    const std::string value = keyEnd == std::string::npos ? "" : line.substr(keyEnd + 1);
    // The newest adapter and port are taken before the line is handled; a "port" line seen before
    // any adapter falls through every branch and is ignored.
    Adapter* adapter = description.adapters.empty() ? nullptr : &description.adapters.back();
    Port* port = adapter == nullptr || adapter->ports.empty() ? nullptr : &adapter->ports.back();

    if (key == "adapter") {
      description.adapters.emplace_back();
      description.adapters.back().name = Unescape(value);
      // Handles default to 1-based positions (the first adapter gets 1); a later "handle" line
      // overrides this.
      description.adapters.back().handle = static_cast<HBA_HANDLE>(description.adapters.size());
    } else if (key == "port" && adapter != nullptr) {
      adapter->ports.emplace_back();
    } else if (key == "calls") {
      description.callLog = value;
    } else if (key == "count") {
      description.countGiven = true;
      description.count = static_cast<HBA_UINT32>(Number(value));
    } else if (key == "every-index") {
      description.everyIndex = true;
    } else if (key == "version") {
      description.version = static_cast<HBA_UINT32>(Number(value));
    } else if (key == "missing") {
      description.missing.push_back(value);
    } else if (key == "fail") {
      // The call name is the text up to the first space. A port call goes to the newest port and
      // an adapter call to the newest adapter; if the record it needs does not exist yet, or the
      // call is in neither list, the failure goes to the library-wide map.
      const std::string call = value.substr(0, value.find(' '));
      if (Contains(kPortCalls, call) && port != nullptr) {
        AddFailure(port->failures, value);
      } else if (Contains(kAdapterCalls, call) && adapter != nullptr) {
        AddFailure(adapter->failures, value);
      } else {
        AddFailure(description.failures, value);
      }
    } else if (port != nullptr && SetPortField(*port, key, value)) {
    } else if (adapter != nullptr) {
      SetAdapterField(*adapter, key, value);
    }
  }
  // Runs after all lines are read, so the port count and the node WWN reflect each adapter's final
  // values. Every port copies its adapter's NodeWWN.
  for (Adapter& adapter : description.adapters) {
    if (!adapter.numberOfPortsGiven) {
      adapter.attributes.NumberOfPorts = static_cast<HBA_UINT32>(adapter.ports.size());
    }
    for (Port& port : adapter.ports) port.attributes.NodeWWN = adapter.attributes.NodeWWN;
  }
}

// dladdr on a function in this file yields the path of the loaded object that contains it; the
// result is empty when dladdr fails.
std::string OwnPath() {
  Dl_info info = {};
  if (dladdr(reinterpret_cast<const void*>(&OwnPath), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  return info.dli_fname;
}

}  // namespace

// A "count" line lets the reported adapter count differ from the number of adapters described, in
// either direction.
HBA_UINT32 Description::AdapterCount() const {
  return countGiven ? count : static_cast<HBA_UINT32>(adapters.size());
}

const Adapter* Description::ByHandle(HBA_HANDLE handle) const {
  for (const Adapter& adapter : adapters) {
    if (adapter.handle == handle) return &adapter;
  }
  return nullptr;
}

const Adapter* Description::ByName(const char* name) const {
  for (const Adapter& adapter : adapters) {
    if (adapter.name == name) return &adapter;
  }
  return nullptr;
}

// With "every-index", any index past the end resolves to the last adapter; without it, such an
// index gives null.
const Adapter* Description::ByIndex(HBA_UINT32 index) const {
  if (index < adapters.size()) return &adapters[index];
  return everyIndex && !adapters.empty() ? &adapters.back() : nullptr;
}

bool Description::IsMissing(const char* entryPoint) const {
  for (const std::string& name : missing) {
    if (name == entryPoint) return true;
  }
  return false;
}

HBA_STATUS Description::Failure(const char* call) const { return sim::Failure(failures, call); }

// A call that has no entry succeeds with HBA_STATUS_OK.
HBA_STATUS Failure(const FailureMap& failures, const char* call) {
  const auto found = failures.find(call);
  return found == failures.end() ? HBA_STATUS_OK : found->second;
}

// The log file is opened in append mode and closed on every call, so each line is flushed as soon
// as it is written; nothing is logged unless a "calls" line named a file.
void Description::Log(const char* format, ...) const {
  if (callLog.empty()) return;
  FILE* file = std::fopen(callLog.c_str(), "a");
  if (file == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(file, format, arguments);
  va_end(arguments);
  std::fputc('\n', file);
  std::fclose(file);
}

// A function-local static is initialised once on first use, and that initialisation is
// thread-safe. A missing file leaves an empty description: no adapters, and every call succeeds.
const Description& TheDescription() {
  static const Description description = [] {
    Description loaded;
    std::ifstream in(OwnPath() + kDescriptionSuffix);
    if (in) Parse(in, loaded);
    return loaded;
  }();
  return description;
}

HBA_STATUS GetAdapterName(const char* call, HBA_UINT32 index, char* name, std::size_t size) {
  const Description& description = TheDescription();
  description.Log("%s %u", call, index);
  const Adapter* adapter = description.ByIndex(index);
  const HBA_STATUS status = CallStatus(adapter, call, HBA_STATUS_ERROR_ILLEGAL_INDEX);
  if (status != HBA_STATUS_OK) return status;
  if (adapter->unterminatedName) {
    // Fills all `size` bytes with 'X' and leaves no terminator, which is what "unterminated-name"
    // asks for.
    std::memset(name, 'X', size);
  } else {
    // snprintf truncates a long name to fit and always writes a terminator when size is non-zero.
    std::snprintf(name, size, "%s", adapter->name.c_str());
  }
  return HBA_STATUS_OK;
}

HBA_HANDLE OpenAdapter(const char* call, const char* name) {
  const Description& description = TheDescription();
  description.Log("%s %s", call, name);
  const Adapter* adapter = description.ByName(name);
  // Any status other than OK yields handle 0.
  return CallStatus(adapter, call, HBA_STATUS_ERROR) == HBA_STATUS_OK ? adapter->handle : 0;
}

HBA_STATUS GetAdapterAttributes2(HBA_HANDLE handle, AdapterAttributes2* record) {
  const char* const call = "ZELTFC_GetAdapterAttributes2";
  const Description& description = TheDescription();
  description.Log("%s %u", call, handle);
  const Adapter* adapter = description.ByHandle(handle);
  const HBA_STATUS status = CallStatus(adapter, call, HBA_STATUS_ERROR_INVALID_HANDLE);
  if (status != HBA_STATUS_OK) return status;
  record->Attributes = adapter->attributes;
  record->SubsystemIds = adapter->subsystemIds;
  record->PciBus = adapter->pciBus;
  record->PciFunction = adapter->pciFunction;
  record->PciSegment = adapter->pciSegment;
  return HBA_STATUS_OK;
}

}  // namespace sim
