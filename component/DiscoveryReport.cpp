// The self-discovery report: the discovery result as an XML document with
// root "orvik_rom_discovery", written to the path given with /d.
//
// Saving. A new report, and an earlier report that is a regular file of one
// name which the run may write, is written beside its destination and
// renamed over it only once it is complete, so a failed write never leaves
// a half-written file in place of an earlier report; the replacement keeps
// the earlier report's owner and mode. A report the run may not write is
// left as it is (the save fails). Where the replacement cannot be made as
// the earlier report was (the directory takes no new file, or the owner
// cannot be given), the report is written in place. Everything else is
// written in place through an ordinary open and never replaced: a symbolic
// link (never resolved here: the kernel applies its protected-links rules
// to the open), a pipe (the save waits for its reader), a device, a file
// with several hard links.

#include <fcntl.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "component/CBaseCmp.h"
#include "component/TextHelpers.h"

namespace {

const char* const kReportRoot = "orvik_rom_discovery";
const char* const kReportVersion = "2.0.0.0";

// Wide values become attribute bytes by keeping the low byte of each
// character; a character whose low byte is 0 ends the value. A control
// character that XML 1.0 does not allow (anything below 0x20 but tab, line
// feed and carriage return; libxml2 would write it as it is) becomes "?", so
// that the report stays well-formed whatever a tool or the catalogue gave.
std::string LowBytes(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    const unsigned char low = static_cast<unsigned char>(static_cast<unsigned int>(c) & 0xFFu);
    if (low == 0) break;
    const bool allowed = low >= 0x20 || low == '\t' || low == '\n' || low == '\r';
    bytes.push_back(allowed ? static_cast<char>(low) : '?');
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

// Writes the report into the file open on `fd`, from its start, and closes
// the descriptor. A regular file is cut to the report's length; a pipe is
// waited on (blocking writes).
bool WriteIntoAndClose(int fd, const std::string& bytes) {
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  if (ok && S_ISREG(info.st_mode)) ok = ftruncate(fd, 0) == 0;
  const int flags = fcntl(fd, F_GETFL);
  ok = ok && flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  ok = ok && WriteAll(fd, bytes.data(), bytes.size());
  ok = close(fd) == 0 && ok;
  return ok;
}

// Writes the report through an ordinary open of `path`: a link is followed
// by the kernel under its own rules (a link planted in a sticky directory
// by another user is refused), a pipe waits for its reader, a device is
// written to, and a file of several names stays one file.
bool WriteThrough(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return WriteIntoAndClose(fd, bytes);
}

enum class Replaced { kDone, kFailed, kWriteInPlace };

// Writes the report to a new file beside `path` and renames it over `path`
// once it is complete and on disk. The new file takes the owner and mode of
// `earlier` (the report it replaces) or, for a new report, the mode a plain
// create would give. Where the directory takes no new file, or the earlier
// report's owner cannot be given to it (a run without root privileges and a
// report of another user), nothing is created: the caller writes in place.
// On failure no trace is left.
Replaced ReplaceBeside(const std::string& path, const std::string& bytes,
                       const struct stat* earlier) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return earlier != nullptr ? Replaced::kWriteInPlace : Replaced::kFailed;

  bool ok;
  if (earlier != nullptr) {
    if (fchown(fd, earlier->st_uid, earlier->st_gid) != 0) {
      close(fd);
      unlink(temp.c_str());
      return Replaced::kWriteInPlace;
    }
    // After the owner: a change of owner clears the set-id bits.
    ok = fchmod(fd, earlier->st_mode & 07777) == 0;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    ok = fchmod(fd, 0666 & ~mask) == 0;
  }
  ok = ok && WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  // rename never follows a link: whatever lies at `path` by now is replaced
  // itself, never a file it points to.
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok ? Replaced::kDone : Replaced::kFailed;
}

// Saves the report at `path`, as the file comment says.
bool Save(const std::string& bytes, const std::string& path) {
  if (path.empty()) return false;
  struct stat seen;
  if (lstat(path.c_str(), &seen) != 0) {
    if (errno != ENOENT) return false;
    return ReplaceBeside(path, bytes, nullptr) == Replaced::kDone;
  }
  if (!S_ISREG(seen.st_mode) || seen.st_nlink != 1) return WriteThrough(path, bytes);

  // A regular file of one name. What is decided from here on is decided on
  // the open file itself: opened without following a link and without
  // waiting, so that a file swapped meanwhile for a link or a pipe is
  // written through as such, and only a report the run may write is
  // replaced at all. O_CREAT as in a plain create, so that the kernel's
  // rules for files of other users in sticky directories apply alike.
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENXIO) return WriteThrough(path, bytes);
    return false;
  }
  struct stat earlier;
  if (fstat(fd, &earlier) != 0) {
    close(fd);
    return false;
  }
  if (S_ISREG(earlier.st_mode) && earlier.st_nlink == 1) {
    const Replaced replaced = ReplaceBeside(path, bytes, &earlier);
    if (replaced != Replaced::kWriteInPlace) {
      close(fd);
      return replaced == Replaced::kDone;
    }
  }
  return WriteIntoAndClose(fd, bytes);
}

// The report as the bytes of libxml2's indented format.
bool Serialize(xmlDocPtr doc, std::string* bytes) {
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpFormatMemory(doc, &text, &size, 1);
  if (text == nullptr) return false;
  bytes->assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  xmlFree(text);
  return true;
}

}  // namespace

bool CBaseCmp::WriteDiscoveryXml() {
  xmlDocPtr doc = BuildReport(discovery_info);
  if (doc == nullptr) return false;
  std::string bytes;
  const bool serialized = Serialize(doc, &bytes);
  xmlFreeDoc(doc);
  return serialized && Save(bytes, discovery_path);
}
