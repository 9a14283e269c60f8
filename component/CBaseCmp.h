#pragma once
// The framework of the firmware update component.
//
// CBaseCmp owns everything one run needs (log, options, adapter list,
// catalogue, discovery result) and fixes the order of a run in Run(); the
// vendor components override the virtual steps that differ per vendor. The
// framework names no vendor.

#include <string>

#include "component/CLog.h"
#include "component/Records.h"
#include "component/ReferenceCatalogue.h"
#include "hba/FcHbaList.h"

// Results of ParseCommandLine.
constexpr int kParseFailed = 0;
constexpr int kParseRun = 1;
constexpr int kParseUsageShown = 2;

// Exit codes of a run. A vendor's Flash may also pass a tool's own code on.
constexpr int kExitUpdated = 1;
constexpr int kExitNothingDone = 3;
constexpr int kExitFailure = 7;

// Bits of GetUpdateAction's result.
constexpr int kUpdateActionNone = 0;
constexpr int kUpdateActionUpgrade = 1;
constexpr int kUpdateActionRewrite = 2;
constexpr int kUpdateActionDowngrade = 4;

class CBaseCmp {
 public:
  CBaseCmp();
  virtual ~CBaseCmp();
  CBaseCmp(const CBaseCmp&) = delete;
  CBaseCmp& operator=(const CBaseCmp&) = delete;

  // Virtual operations, in their fixed slot order after the destructor.

  // Collects the adapters and has BuildDeviceList pair them with reference
  // devices; false when no adapter was found.
  virtual bool Discover();
  // Returns the version text unchanged.
  virtual std::wstring NormalizeVersion(const std::wstring& version);
  // Pairs the adapters with reference devices; does nothing here.
  virtual void BuildDeviceList();
  // Prepares the vendor's flash kit; 0 means ready.
  virtual int PrepareKit();
  // Runs the vendor's flash tool; returns the run's exit code.
  virtual int Flash();
  // Writes the self-discovery report to discovery_path.
  virtual bool WriteDiscoveryXml();
  // Index in catalogue.devices of the first device whose device_id equals
  // the key (ASCII case ignored), or -1.
  virtual int FindReferenceDevice(const std::wstring& key);

  // 1 to run, 2 after the usage was shown, 0 when the options are unusable
  // (usage shown).
  int ParseCommandLine(int argc, char** argv);
  void PrintUsage();
  // The whole run; returns the process exit code.
  int Run();
  // kUpdateActionUpgrade when any item says "upgrade", else Downgrade, else
  // Rewrite, else None.
  int GetUpdateAction();
  bool HasDevices();
  // True when "/s" or "-s" was given.
  bool IsSilent() const { return silent; }
  // The PCI-id key vvvv.dddd.ssss.ssss of the adapter record at `index`
  // (0 <= index < adapters.Records.size(), guaranteed by the caller).
  std::wstring GetAdapterDeviceId(int index);
  std::wstring ToUpper(const std::wstring& text);
  // Compares two version texts split at their dots: 1 when `first` is
  // newer, -1 when older, 0 when equal.
  int CompareVersions(const std::wstring& first, const std::wstring& second);

 protected:
  CLog log;
  bool silent;
  bool discovery;
  bool force;
  FcHbaList adapters;
  ReferenceCatalogue catalogue;
  DiscoveryInfo discovery_info;
  std::string discovery_path;
};
