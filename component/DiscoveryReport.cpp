// The self-discovery report: the discovery result as an XML document with
// root "orvik_rom_discovery", written to the path given with /d.
//
// The report is written beside its destination and renamed over it only
// once it is complete, so a failed write never leaves a half-written file in
// place of an earlier report. A symbolic link is followed to the file it
// names, which is replaced in the same way, so the link stays a link. A
// destination that is no regular file (a device such as /dev/null or
// /dev/stdout, a pipe) is written into, never replaced: renaming over it
// would put a plain file in place of a device for the whole machine.

#include <fcntl.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "component/CBaseCmp.h"

namespace {

const char* const kReportRoot = "orvik_rom_discovery";
const char* const kReportVersion = "2.0.0.0";

// Wide values become attribute bytes by keeping the low byte of each
// character; a character whose low byte is 0 ends the value.
std::string LowBytes(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    const char low = static_cast<char>(static_cast<unsigned int>(c) & 0xFFu);
    if (low == '\0') break;
    bytes.push_back(low);
  }
  return bytes;
}

const xmlChar* Xml(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

void AddLeaf(xmlNodePtr parent, const char* name, const std::wstring& value) {
  xmlNodePtr leaf = xmlNewChild(parent, nullptr, Xml(name), nullptr);
  const std::string bytes = LowBytes(value);
  xmlNewProp(leaf, Xml("value"), Xml(bytes.c_str()));
}

xmlDocPtr BuildReport(const DiscoveryInfo& info) {
  xmlDocPtr doc = xmlNewDoc(nullptr);
  if (doc == nullptr) return nullptr;
  xmlNodePtr root = xmlNewNode(nullptr, Xml(kReportRoot));
  xmlNewProp(root, Xml("version"), Xml(kReportVersion));
  xmlDocSetRootElement(doc, root);

  AddLeaf(root, "type", info.type);
  AddLeaf(root, "alt_name", info.alt_name);
  AddLeaf(root, "version", info.version);
  AddLeaf(root, "takes_effect", info.takes_effect);
  xmlNodePtr devices = xmlNewChild(root, nullptr, Xml("devices"), nullptr);
  for (const DiscoveredDevice& device : info.devices) {
    xmlNodePtr dev = xmlNewChild(devices, nullptr, Xml("device"), nullptr);
    AddLeaf(dev, "device_id", device.device_id);
    AddLeaf(dev, "product_id", device.product_id);
    AddLeaf(dev, "busnumber", device.busnumber);
    AddLeaf(dev, "funcnumber", device.funcnumber);
    for (const FirmwareItem& item : device.fw_items) {
      xmlNodePtr fw = xmlNewChild(dev, nullptr, Xml("fw_item"), nullptr);
      AddLeaf(fw, "type", item.type);
      AddLeaf(fw, "firmware_id", item.firmware_id);
      AddLeaf(fw, "version", item.version);
      AddLeaf(fw, "active_version", item.active_version);
      AddLeaf(fw, "action", item.action);
      AddLeaf(fw, "duration", item.duration);
      AddLeaf(fw, "message", item.message);
      AddLeaf(fw, "shared", item.shared);
    }
  }
  return doc;
}

// Saves `doc` to `path` through a temporary file in the same directory and
// a rename. False, with no trace left, when any step fails.
bool SaveReplacing(xmlDocPtr doc, const std::string& path) {
  if (path.empty()) return false;
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) return false;

  // mkstemp creates 0600; give the report the mode a plain create would.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;

  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    close(fd);
    ok = false;
  } else {
    ok = xmlDocFormatDump(file, doc, 1) >= 0 && ok;
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
  }
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// Writes `doc` into the file at `path` in place; `create` adds O_CREAT for
// a link whose target does not exist yet. The open does not wait: a pipe
// without reader fails at once instead of blocking.
bool SaveInto(xmlDocPtr doc, const std::string& path, int create) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | create, 0666);
  if (fd < 0) return false;
  const int flags = fcntl(fd, F_GETFL);
  FILE* file = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr
                                                                         : fdopen(fd, "w");
  if (file == nullptr) {
    close(fd);
    return false;
  }
  bool ok = xmlDocFormatDump(file, doc, 1) >= 0;
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

// Saves `doc` at `path` as the file comment says.
bool Save(xmlDocPtr doc, const std::string& path) {
  char* resolved = path.empty() ? nullptr : realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    struct stat link;
    if (!path.empty() && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return SaveInto(doc, path, O_CREAT);
    }
    return SaveReplacing(doc, path);
  }
  const std::string target = resolved;
  std::free(resolved);
  struct stat info;
  if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return SaveInto(doc, target, 0);
  return SaveReplacing(doc, target);
}

}  // namespace

bool CBaseCmp::WriteDiscoveryXml() {
  xmlDocPtr doc = BuildReport(discovery_info);
  if (doc == nullptr) return false;
  const bool saved = Save(doc, discovery_path);
  xmlFreeDoc(doc);
  return saved;
}
