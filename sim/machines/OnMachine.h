#pragma once
// Whether this process runs on a simulated machine laid out by
// sim/machines/machine.sh: the script exports FCHBA_MACHINE (the machine's
// directory) and binds its var directory over /var inside a private mount
// namespace. Test and benchmark programs that run component code, which
// writes the fixed log path under /var, check this first, so that one
// started by hand never writes to the machine's own /var.

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace simmachine {

// True when /var is the var directory of the machine named by
// FCHBA_MACHINE; otherwise false with the reason.
inline bool OnSimulatedMachine(std::string* why) {
  const char* machine = std::getenv("FCHBA_MACHINE");
  if (machine == nullptr) {
    *why = "not on a simulated machine (run it through sim/machines/machine.sh)";
    return false;
  }
  struct stat var;
  struct stat own;
  if (stat("/var", &var) != 0 || stat((std::string(machine) + "/var").c_str(), &own) != 0 ||
      var.st_dev != own.st_dev || var.st_ino != own.st_ino) {
    *why = std::string("/var is not the var directory of ") + machine;
    return false;
  }
  return true;
}

}  // namespace simmachine
