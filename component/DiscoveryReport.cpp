// The self-discovery report: the discovery result as an XML document with
// root "orvik_rom_discovery", written to the path given with /d.
//
// Saving. The whole report is built in memory, then written in place
// through one descriptor opened on the path: a regular file is cut to
// nothing and written, a pipe or a device is written to. The file stays the
// file it was (its inode, owner, mode, access-control list, extended
// attributes, other names, a bind mount over it); a new report is created
// with mode 0666 less the umask. There is no temporary file and no rename:
// every run writes the whole report anew, so a save that is cut short (a
// failed write, a signal) leaves a short report and never a second file.
//
// The run is root, and the path may lead through directories that other
// users write. What is checked is what is written, because every step goes
// through descriptors: each name of the path is opened (O_PATH, without
// following a link) in the directory that the names before it led to, and
// the report is opened with O_NOFOLLOW in the last one and must be the file
// that was looked at. The run trusts itself and root (whom every user
// trusts already); whatever the machine's fs.protected_* settings say:
//  - a symbolic link, at the report or at a directory of its path, is
//    followed only when the running user or root owns it (and it has one
//    name). A link on procfs (/proc/self/fd/1, where /dev/stdout and
//    /dev/fd/1 lead) names an open object rather than a path ("pipe:[N]"):
//    the kernel follows it from its directory, and the object it leads to
//    counts as found in that directory;
//  - a directory is shared when somebody else may write it: a user other
//    than the running user and root owns it, or its group or others may
//    write it, sticky or not. In a shared directory the object found at the
//    report's name is written only when it is a regular file of one name or
//    a pipe, and the running user or the directory's owner owns it: a
//    device, a socket, somebody else's file or a second name of a file that
//    lies elsewhere is refused. A new report may always be created. In a
//    directory that only the running user and root may write, whatever lies
//    there is written (/dev/null, a device the administrator names);
//  - a pipe is opened without waiting: with no reader the save fails; only
//    a pipe of the running user's is then waited on while its reader reads.
// A refused path fails the save with nothing written.

#include <fcntl.h>
#include <libxml/tree.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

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

const xmlChar* Xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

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

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor; false when the close reports an error (a write
  // that the file system could not complete).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

// Symbolic links followed on the way to the report, as the kernel allows.
constexpr int kMaxLinks = 40;

// Reads of the events of a shared directory while the report's name is
// checked (each read takes many): a directory whose other names change
// faster than they can be read refuses the save instead of holding the run.
constexpr int kMaxEventReads = 256;

// Puts the names of `path` on `names`, where the next name to walk is the
// last element. A path that ends in "/" names a directory: it ends in ".".
void PushNames(const std::string& path, std::vector<std::string>* names) {
  std::vector<std::string> in_order;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) in_order.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (!path.empty() && path.back() == '/') in_order.push_back(".");
  names->insert(names->end(), in_order.rbegin(), in_order.rend());
}

// The target of the link open (O_PATH) on `link`.
bool ReadLink(int link, std::string* target) {
  char buffer[PATH_MAX];
  const ssize_t n = readlinkat(link, "", buffer, sizeof buffer);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return false;
  target->assign(buffer, static_cast<std::size_t>(n));
  return true;
}

// The users whose links the run follows and whose directories it treats as
// its own: the running user, and root, who may do anything anyway.
bool Trusted(uid_t uid) { return uid == geteuid() || uid == 0; }

// A link is followed only when a trusted user made it: one that another user
// planted could send the run's write anywhere. A link of several names is
// not followed either, since where hard links are not protected anybody can
// give a link of the running user's a name in a directory of theirs.
bool MayFollow(const struct stat& link) { return Trusted(link.st_uid) && link.st_nlink == 1; }

// Whether somebody the run does not trust may write the directory: its
// owner, or its group or others. The sticky bit does not matter: it stops
// nobody from adding a name.
bool Shared(const struct stat& dir) {
  return !Trusted(dir.st_uid) || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Whether the existing object `file`, found in the directory `dir`, may be
// opened for the report. Whoever may write a shared directory may have put
// there a device or socket, a file of theirs, or a second name of a file
// that lies elsewhere (where hard links are not protected): only a pipe or a
// regular file of one name, of the running user's or of the directory's
// owner's, is written there.
bool MayOpen(const struct stat& file, const struct stat& dir) {
  if (!Shared(dir)) return true;
  if (file.st_uid != geteuid() && file.st_uid != dir.st_uid) return false;
  return S_ISFIFO(file.st_mode) || (S_ISREG(file.st_mode) && file.st_nlink == 1);
}

// Whether two looks saw the same file.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name `name` of `dir` leads to the file `opened`, and the file
// has that one name, at an instant when nobody was adding or taking away the
// name. Whoever may write a shared directory may give a file that lies
// elsewhere a second name there and remove it again just while it is looked
// at: while the kernel removes a name, the file's count of names has gone
// down before the name leaves the directory. So the directory is watched
// from before the look until after a rename of the name onto itself, which
// the kernel makes under the directory's lock and so only once every change
// of a name under way has ended and been reported; a change of the name in
// that time refuses it. Without the change, the name and the count were
// both settled when they were looked at.
bool StillItsOnlyName(int dir, const std::string& name, const struct stat& opened) {
  Descriptor watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  const std::string dir_path = "/proc/self/fd/" + std::to_string(dir);
  if (!watch.valid() ||
      inotify_add_watch(watch.get(), dir_path.c_str(),
                        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    return false;
  }
  struct stat now;
  if (fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, opened) ||
      now.st_nlink != 1) {
    return false;
  }
  // Creates and removes nothing: EEXIST while the name is there.
  if (renameat2(dir, name.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0 || errno != EEXIST) {
    return false;
  }
  // Room for many events a read, at least one of the longest name.
  alignas(inotify_event) char events[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (int reads = 0; reads < kMaxEventReads; ++reads) {
    const ssize_t n = read(watch.get(), events, sizeof events);
    if (n < 0) return errno == EAGAIN;  // every event read
    if (n == 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_Q_OVERFLOW) != 0) return false;
      if (event->len > 0 && name == event->name) return false;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;  // others keep the directory too busy to tell
}

// Whether the directory open on `dir` is of procfs, whose links name open
// objects (a descriptor, a working directory) rather than paths.
bool OnProcfs(int dir) {
  struct statfs info;
  return fstatfs(dir, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// Writes the report into the file open on `file`, from its start, and
// closes it. A regular file is cut to nothing first. A pipe of the running
// user's is written with waiting writes, so that a slow reader gets every
// byte; another user's pipe never holds the run: a write that would wait
// (its reader does not read) fails the save.
bool WriteInto(Descriptor file, const std::string& bytes) {
  struct stat info;
  if (fstat(file.get(), &info) != 0) return false;
  if (S_ISREG(info.st_mode) && ftruncate(file.get(), 0) != 0) return false;
  const int flags = fcntl(file.get(), F_GETFL);
  if (flags < 0) return false;
  const bool wait = !S_ISFIFO(info.st_mode) || info.st_uid == geteuid();
  if (wait && fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  const bool written = WriteAll(file.get(), bytes.data(), bytes.size());
  return file.Close() && written;
}

// Writes the report into the existing file `name` of `dir`, which was seen
// (through a descriptor of its own) as `seen`. `nofollow` is O_NOFOLLOW, or
// 0 for a procfs link that the kernel follows. What is opened must be that
// same file, and the rules are checked again on the open file.
bool WriteExisting(int dir, const std::string& name, const struct stat& seen, int nofollow,
                   const std::string& bytes) {
  struct stat dir_info;
  if (fstat(dir, &dir_info) != 0 || !MayOpen(seen, dir_info)) return false;
  // Without waiting: a pipe without reader fails at once (ENXIO).
  Descriptor file(
      openat(dir, name.c_str(), O_WRONLY | nofollow | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened;
  if (!file.valid() || fstat(file.get(), &opened) != 0) return false;
  if (!SameFile(opened, seen)) return false;
  if (!MayOpen(opened, dir_info)) return false;
  if (Shared(dir_info) && !StillItsOnlyName(dir, name, opened)) return false;
  return WriteInto(std::move(file), bytes);
}

// Saves the report at `path`, as the file comment says: each name of the
// path is opened (O_PATH, never following a link) in the directory the
// names before it led to.
bool Save(const std::string& bytes, const std::string& path) {
  std::vector<std::string> names;  // still to walk, the next one last
  PushNames(path, &names);
  const int search = O_PATH | O_DIRECTORY | O_CLOEXEC;
  Descriptor dir(open(!path.empty() && path[0] == '/' ? "/" : ".", search));
  if (!dir.valid()) return false;
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.back());
    names.pop_back();
    const bool last = names.empty();
    if (last && (name == "." || name == "..")) return false;  // a directory
    if (name == ".") continue;
    Descriptor node(openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!node.valid()) {
      if (!last || errno != ENOENT) return false;
      // A new report. O_EXCL: whatever appeared at the name meanwhile, a
      // link included, fails the create rather than being written.
      Descriptor file(openat(dir.get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                             0666));
      return file.valid() && WriteInto(std::move(file), bytes);
    }
    struct stat seen;
    if (fstat(node.get(), &seen) != 0) return false;
    int nofollow = O_NOFOLLOW;
    if (S_ISLNK(seen.st_mode)) {
      if (!MayFollow(seen) || ++links > kMaxLinks) return false;
      if (OnProcfs(dir.get())) {
        // What the link leads to, as the kernel follows it, is what was
        // found in this directory.
        node = Descriptor(openat(dir.get(), name.c_str(), O_PATH | O_CLOEXEC));
        if (!node.valid() || fstat(node.get(), &seen) != 0) return false;
        nofollow = 0;
      } else {
        std::string target;
        if (!ReadLink(node.get(), &target)) return false;
        // The target goes on from the link's directory, or from "/".
        if (!target.empty() && target[0] == '/') {
          dir = Descriptor(open("/", search));
          if (!dir.valid()) return false;
        }
        PushNames(target, &names);
        continue;
      }
    }
    if (S_ISDIR(seen.st_mode)) {
      if (last) return false;
      dir = std::move(node);
      continue;
    }
    if (!last) return false;  // not a directory
    return WriteExisting(dir.get(), name, seen, nofollow, bytes);
  }
  return false;  // an empty path, or a link to nothing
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
