#pragma once
// The QLogic vendor component.

#include "component/CBaseCmp.h"

namespace QLogicComp {

class CComponent : public CBaseCmp {
 public:
  CComponent() = default;
  ~CComponent() override = default;
};

}  // namespace QLogicComp
