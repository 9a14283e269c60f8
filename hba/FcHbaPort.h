#pragma once
// One port of an adapter: what the HBA API reports of its attributes and
// counters, plus display texts for its speed, state and type.

#include <string>

#include "hba/HbaApiTypes.h"

class FcHbaPort {
 public:
  FcHbaPort();
  FcHbaPort(const FcHbaPort&) = default;
  FcHbaPort& operator=(const FcHbaPort&) = default;
  virtual ~FcHbaPort() = default;

  // Fills the port from an attribute record; `index` is its port number.
  void SetAttributes(const HBA_PORTATTRIBUTES& attributes, HBA_UINT32 index);
  // Copies the counters, except those the library marks as not supplied.
  void SetStatistics(const HBA_PORTSTATISTICS& statistics);
  // Fixed sample values, for displays and tests without hardware.
  void FillTestValues(HBA_UINT32 index);

  std::string GetPortWWNText() const;
  std::string GetFabricNameText() const;
  // Text of the first set bit of a speed mask (PortSpeed or PortSupportedSpeed).
  static std::string GetSpeedText(HBA_UINT32 speedMask);
  std::string GetStateText() const;
  std::string GetTypeText() const;

  const HBA_UINT8* GetPortWWN() const { return PortWWN; }
  const HBA_UINT8* GetFabricName() const { return FabricName; }
  HBA_UINT32 GetPortFcId() const { return PortFcId; }
  HBA_UINT32 GetPortType() const { return PortType; }
  HBA_UINT32 GetPortState() const { return PortState; }
  HBA_UINT32 GetPortIndex() const { return PortIndex; }
  HBA_UINT32 GetPortSupportedSpeed() const { return PortSupportedSpeed; }
  HBA_UINT32 GetPortSpeed() const { return PortSpeed; }
  HBA_UINT32 GetPortMaxFrameSize() const { return PortMaxFrameSize; }
  std::string GetPortSymbolicName() const { return PortSymbolicName; }
  std::string GetOSDeviceName() const { return OSDeviceName; }
  const HBA_FC4TYPES& GetPortActiveFc4Types() const { return PortActiveFc4Types; }
  const HBA_FC4TYPES& GetPortSupportedFc4Types() const { return PortSupportedFc4Types; }

  HBA_INT64 GetSecondsSinceLastReset() const { return Statistics.SecondsSinceLastReset; }
  HBA_INT64 GetTxFrames() const { return Statistics.TxFrames; }
  HBA_INT64 GetTxWords() const { return Statistics.TxWords; }
  HBA_INT64 GetRxFrames() const { return Statistics.RxFrames; }
  HBA_INT64 GetRxWords() const { return Statistics.RxWords; }
  HBA_INT64 GetLIPCount() const { return Statistics.LIPCount; }
  HBA_INT64 GetNOSCount() const { return Statistics.NOSCount; }
  HBA_INT64 GetErrorFrames() const { return Statistics.ErrorFrames; }
  HBA_INT64 GetDumpedFrames() const { return Statistics.DumpedFrames; }
  HBA_INT64 GetLinkFailureCount() const { return Statistics.LinkFailureCount; }
  HBA_INT64 GetLossOfSyncCount() const { return Statistics.LossOfSyncCount; }
  HBA_INT64 GetLossOfSignalCount() const { return Statistics.LossOfSignalCount; }
  HBA_INT64 GetPrimitiveSeqProtocolErrCount() const {
    return Statistics.PrimitiveSeqProtocolErrCount;
  }
  HBA_INT64 GetInvalidTxWordCount() const { return Statistics.InvalidTxWordCount; }
  HBA_INT64 GetInvalidCRCCount() const { return Statistics.InvalidCRCCount; }

 private:
  HBA_UINT8 PortWWN[kHbaWwnSize];
  HBA_UINT32 PortFcId;
  HBA_UINT32 PortType;   // the standard's port-type code
  HBA_UINT32 PortState;  // the standard's port-state code
  std::string PortSymbolicName;
  std::string OSDeviceName;
  HBA_UINT32 PortSupportedSpeed;  // speed bit mask
  HBA_UINT32 PortSpeed;           // speed bit mask
  HBA_UINT32 PortMaxFrameSize;    // bytes
  HBA_UINT8 FabricName[kHbaWwnSize];
  HBA_UINT32 PortIndex;  // position of the port within its adapter
  HBA_FC4TYPES PortActiveFc4Types;
  HBA_FC4TYPES PortSupportedFc4Types;
  HBA_PORTSTATISTICS Statistics;
};
