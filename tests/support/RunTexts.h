#pragma once
// The fixed console and log texts of a run's frame, as tests expect them.
// Defined once so that a change of the frame is a change of one place.

#include <string>
#include <vector>

namespace testsupport {

// Where the component appends its log, and the redirections that send an
// update tool's descriptors 1, 2 and 3 there.
inline const std::string kLogDirectory = "/var/zelt";
inline const std::string kLogPath = kLogDirectory + "/Component.log";
inline const std::string kLogRedirections =
    "1>> " + kLogPath + " 2>> " + kLogPath + " 3>> " + kLogPath;

inline const std::string kUsage =
    "FWXXXXXX.upkit [options]\n"
    "    options\n"
    "    --------------------------\n"
    "    /f = Force the installation\n"
    "    /s = Execute silently\n"
    "    /d [path] = Perform self-discovery and output to [path]\n";
inline const std::string kParseError = "ERROR! : Failed to parse command line\n";

inline const std::string kSeparator =
    "---------------------------------------------------\n";
// A catalogue that could not be read.
inline const std::string kNoCatalogue = kSeparator + "Loading references...FAILED!\n";
// The catalogue read, discovery begun.
inline const std::string kDiscovering =
    kSeparator + "Loading references...done.\nPerforming discovery...\n";
inline const std::string kNoAdaptersWarning = "WARNING! : No supported adapters found.\n";
// A machine without adapters.
inline const std::string kNoAdapters = kDiscovering + kNoAdaptersWarning;

// The console line of an item that could not reach the log file.
inline const std::string kLogWriteError = "ERROR : Unable to write to log file\n";
// Every item the log was given, each followed by the log's error line: what
// the console shows when the log cannot be written.
inline std::string EachWithLogError(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + kLogWriteError;
  return out;
}

}  // namespace testsupport
