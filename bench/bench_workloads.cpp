// The patterns and lines of the regex benchmark; see bench_workloads.h.
#include "bench/bench_workloads.h"

#include <cstddef>

namespace regexbench {
namespace {

// The Emulex kit's inventory line pattern and the QLogic tool's three line
// patterns, exactly as the vendor components compile them.
const char kEmulexLinePattern[] =
    "HBA=(.+),.*PCI ID=(\\w{1,4}),.*VID=(\\w{1,4}),.*SSID=(\\w{1,4}),.*SVID=(\\w{1,4}),"
    ".*Firmware=(.+),.*Boot Code=([\\w\\.]+).*";
const char kHbaInstancePattern[] = "HBA Instance.*: (.+).*";
const char kFlashImagePattern[] = "Flash Image.*: (.+).*";
const char kPortNamePattern[] = "Port Name.*: (.+).*";

// The version comparison's all-digits test.
const wchar_t kDigitsPattern[] = L"\\d+";

// The Brocade component's option-ROM version and kernel release patterns,
// compiled with the dot-matches-all flag; group 1 is read.
const wchar_t kBrocadeVersionPattern[] = L".*(\\d+\\.\\d+\\.\\d+\\.\\d+).*";
const wchar_t kKernelReleasePattern[] = L"(\\d+\\.\\d+\\.\\d+).*";

// One adapter per line of the Emulex kit's inventory report; every field the
// line pattern reads is there, among the fields it skips.
const std::vector<std::string> kEmulexAdapterLines = {
    "HBA=LPe12002-M8, Port WWN=10:00:00:00:c9:a1:b2:c3, Node WWN=20:00:00:00:c9:a1:b2:c3, "
    "PCI ID=f100, VID=10df, SSID=f100, SVID=10df, Firmware=2.02X11, Boot Code=U3.11a5, Link=Up",
    "HBA=LPe16002B-M6, Port WWN=10:00:00:10:9b:1c:2d:3e, Node WWN=20:00:00:10:9b:1c:2d:3e, "
    "PCI ID=e200, VID=10df, SSID=e20c, SVID=10df, Firmware=11.2.156.27, Boot Code=11.2.156.27, "
    "Link=Up",
    "HBA=LPe32002-M2, Port WWN=10:00:00:10:9b:5e:6f:70, Node WWN=20:00:00:10:9b:5e:6f:70, "
    "PCI ID=e300, VID=10df, SSID=e310, SVID=10df, Firmware=12.8.614.23, Boot Code=12.8.614.23, "
    "Link=Down",
    "HBA=OCe14102-FX, Port WWN=10:00:00:90:fa:0d:1e:2f, Node WWN=20:00:00:90:fa:0d:1e:2f, "
    "PCI ID=720, VID=10df, SSID=e81, SVID=10df, Firmware=10.2.370.19, Boot Code=10.2.370.19, "
    "Link=Up",
};

// The rest of the same report: banner and summary lines, an empty line, and
// two adapters without boot code, on which the greedy ".*" runs of the line
// pattern backtrack through the whole line before they give up.
const std::vector<std::string> kEmulexOtherLines = {
    "elxflash version 12.8.614.23: inventory of installed adapters",
    "",
    "HBA=LPe1250-F8, Port WWN=10:00:00:00:c9:7a:8b:9c, Node WWN=20:00:00:00:c9:7a:8b:9c, "
    "PCI ID=fe00, VID=10df, SSID=fe00, SVID=10df, Firmware=2.82A4, Link=Up",
    "HBA=LPe11002-M4, Port WWN=10:00:00:00:c9:4d:5e:6f, Node WWN=20:00:00:00:c9:4d:5e:6f, "
    "PCI ID=fd11, VID=10df, SSID=fd11, SVID=10df, Firmware=2.82A4, Boot Code=, Link=Up",
    "Adapters found: 6, adapters with boot code: 4",
};

// The QLogic tool's inventory: five lines per adapter instance after a banner.
const std::vector<std::string> kQLogicInventory = {
    "orvikqlafwupdate version 2.04.01: adapter inventory",
    "HBA Instance                : 0",
    "HBA Model                   : QLE2562",
    "Port Name                   : 21-00-00-24-FF-3A-4B-5C",
    "Flash Image Version         : 3.00.11",
    "Serial Number               : RFD1204K53718",
    "HBA Instance                : 1",
    "HBA Model                   : QLE2562",
    "Port Name                   : 21-00-00-24-FF-3A-4B-5D",
    "Flash Image Version         : 3.00.11",
    "Serial Number               : RFD1204K53718",
    "HBA Instance                : 2",
    "HBA Model                   : QLE2692",
    "Port Name                   : 21-00-00-0E-1E-C2-D3-E4",
    "Flash Image Version         : 01.72.03",
    "Serial Number               : AFD2019P01234",
};

// The dot-separated parts of the versions that the catalogue and the tools
// above report, split into all-digit parts and the others.
const std::vector<std::wstring> kDigitParts = {
    L"2", L"11", L"156", L"27", L"12", L"8", L"614", L"23", L"3", L"00", L"01", L"72",
};
const std::vector<std::wstring> kOtherParts = {
    L"02X11", L"U3", L"11a5", L"82A4", L"", L"0b", L"v", L"1 beta",
};

// A QLogic workload: the inventory lines that begin with the label are the
// hits, every other inventory line is a miss.
Workload<char> qlogicWorkload(const std::string& name, const char* pattern,
                              const std::string& label) {
  Workload<char> workload{name, pattern, true, {}, {}};
  for (const std::string& line : kQLogicInventory) {
    if (line.compare(0, label.size(), label) == 0) {
      workload.hits.push_back(line);
    } else {
      workload.misses.push_back(line);
    }
  }
  return workload;
}

// Option-ROM version texts as the Brocade adapters report them, and kernel
// releases as uname gives them: the ones with a full version and the others.
const std::vector<std::wstring> kRomVersions = {
    L"3.2.3.0", L"BIOS 3.2.6.0", L"Boot code v3.2.7.1 (2019)", L"3.0.0.0",
};
const std::vector<std::wstring> kOtherRomVersions = {
    L"3.2.3", L"", L"unknown", L"v3.2.x.0",
};
const std::vector<std::wstring> kKernelReleases = {
    L"5.10.0-21-amd64", L"4.18.0-372.9.1.el8.x86_64", L"6.1.0", L"3.10.0-1160.el7.x86_64",
};
const std::vector<std::wstring> kOtherKernelReleases = {
    L"5.10", L"", L"linux-6.1", L"6.x.0",
};

// An IPv4 address with each part from 0 to 255, its first character taken
// from the alternatives inside the counted group.
const char kIpv4OctetsPattern[] =
    "(?:(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)\\.){3}(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)";

// Bytes of the find-all text.
constexpr std::size_t kSearchTextBytes = 1 << 20;

// The find-all text: both vendors' inventories and management lines with
// addresses, and any further lines, repeated up to 1 MiB, one line per "\n".
std::string searchText(const std::vector<std::string>& furtherLines = {}) {
  std::vector<std::string> lines = kEmulexAdapterLines;
  lines.insert(lines.end(), kEmulexOtherLines.begin(), kEmulexOtherLines.end());
  lines.insert(lines.end(), kQLogicInventory.begin(), kQLogicInventory.end());
  lines.push_back("Management port: address 192.168.10.21, gateway 192.168.10.1, mask 255.255.255.0");
  lines.push_back("Firmware download complete; adapter 0 restarts with firmware 3.00.11");
  lines.insert(lines.end(), furtherLines.begin(), furtherLines.end());
  std::string text;
  while (text.size() < kSearchTextBytes) {
    for (const std::string& line : lines) {
      text += line;
      text += '\n';
    }
  }
  text.resize(kSearchTextBytes);
  return text;
}

// Repetitions of the pathological searches' text.
constexpr std::size_t kPathologicalRun = 10000;

// n letters "abcdefghijkl" over and over.
std::string lettersText(std::size_t n) {
  std::string text;
  while (text.size() < n) text += static_cast<char>('a' + text.size() % 12);
  return text;
}

}  // namespace

const std::vector<Workload<char>>& narrowWorkloads() {
  static const std::vector<Workload<char>> workloads = {
      {"emulex-line", kEmulexLinePattern, true, kEmulexAdapterLines, kEmulexOtherLines},
      qlogicWorkload("hba-instance", kHbaInstancePattern, "HBA Instance"),
      qlogicWorkload("flash-image", kFlashImagePattern, "Flash Image"),
      qlogicWorkload("port-name", kPortNamePattern, "Port Name"),
  };
  return workloads;
}

const std::vector<Workload<wchar_t>>& wideWorkloads() {
  static const std::vector<Workload<wchar_t>> workloads = {
      {"digits-wide", kDigitsPattern, false, kDigitParts, kOtherParts},
      {"brocade-version", kBrocadeVersionPattern, true, kRomVersions, kOtherRomVersions},
      {"kernel-release", kKernelReleasePattern, true, kKernelReleases, kOtherKernelReleases},
  };
  return workloads;
}

const std::vector<Workload<char>>& newMatcherWorkloads() {
  const std::string line = std::string(22, 'a') + "!b";
  static const std::vector<Workload<char>> workloads = {
      {"alternation-loop", "(a|aa)*b", false, {}, {line}},
      {"nested-plus", "(a+)+b", false, {}, {line}},
  };
  return workloads;
}

// A release note with words typed twice, the find-all text's extra line for
// the doubled-word search.
const char kDoubledWordsNote[] =
    "Note: the the adapter keeps its settings; run the tool again again after a a reboot";

const std::vector<SearchWorkload>& findAllWorkloads() {
  static const std::string text = searchText();
  static const std::string noted = searchText({kDoubledWordsNote});
  static const std::vector<SearchWorkload> workloads = {
      {"literal", "Firmware", text},
      {"ipv4", "\\d+\\.\\d+\\.\\d+\\.\\d+", text},
      {"version", "\\d+\\.\\d+\\.\\d+", text},
      {"wwn", "[0-9a-f]{2}(:[0-9a-f]{2}){7}", text},
      {"field", "[A-Z][a-z]+=\\w+", text},
      // Patterns without a literal prefix or a single leading class: the
      // first character comes from alternatives or from a counted group.
      {"words", "adapter|firmware|update|version", text},
      {"ipv4-octets", kIpv4OctetsPattern, text},
      {"dashed-wwn", "(?:[0-9A-F]{2}-){7}[0-9A-F]{2}", text},
      {"id-field", "(?:SSID|SVID|VID)=[0-9a-f]+", text},
      // A word typed twice: a back-reference after a repetition of letters.
      {"doubled-words", "([a-z]+) \\1", noted},
  };
  return workloads;
}

const std::vector<SearchWorkload>& findFirstWorkloads() {
  static const std::vector<SearchWorkload> workloads = {
      {"alternation-loop", "(a|aa)*b", std::string(kPathologicalRun, 'a') + "!"},
      {"nested-plus", "(a+)+b", std::string(kPathologicalRun, 'a') + "!"},
      {"bounded-dot", "x.{0,3000}y", std::string(kPathologicalRun, 'x') + "y"},
      {"alternation-loop", "(a|aa)*b", std::string(20, 'a') + "!b", "22"},
      {"nested-plus", "(a+)+b", std::string(20, 'a') + "!b", "22"},
      {"word-list", "^(\\w+\\s?){1,100}$", std::string(40, 'a') + "!", "41"},
      {"host-name", "^([a-z0-9]+[-.]?){1,253}$", std::string(200, 'a') + "!", "201"},
      {"counted-alternation", "(a|aa){1,100}b", std::string(200, 'a') + "!b", "202"},
      {"counted-letters", "(?:a|b|c|d|e|f|g|h|i|j|k|l){1,64}x", "x" + lettersText(kPathologicalRun) + "y", "10k"},
      {"five-loops", "(?:a|aa){0,63}(?:a|aa){0,63}(?:a|aa){0,63}(?:a|aa){0,63}(?:a|aa){0,63}[!]",
       std::string(100000, 'a'), "100k"},
  };
  return workloads;
}

}  // namespace regexbench
