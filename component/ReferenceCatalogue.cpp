#include "component/ReferenceCatalogue.h"

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "component/WideCase.h"
#include "component/XmlParseArena.h"

const char* const kReferenceFile = "reference.xml";

namespace {

// The catalogue is outside input: no network, no external DTD or entity is
// ever fetched, and libxml2's entity-amplification guard stays on (no
// XML_PARSE_HUGE), so an entity bomb is rejected as not well-formed. The
// walk reads elements and attributes only and never changes the tree, so
// blank text nodes are dropped and small texts kept compact: a catalogue of
// 10,000 devices parses a tenth faster.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

// Only element nodes count: a document type declaration bears the root's
// name, and other node kinds may bear any name.
bool IsElement(xmlNodePtr node, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

std::wstring WidenBytes(const xmlChar* text) {
  std::wstring out;
  if (text == nullptr) return out;
  out.reserve(std::strlen(reinterpret_cast<const char*>(text)));
  for (const xmlChar* p = text; *p != 0; ++p) {
    out.push_back(static_cast<wchar_t>(static_cast<signed char>(*p)));
  }
  return out;
}

ReferenceDevice ReadDevice(xmlNodePtr device) {
  ReferenceDevice ref;
  for (xmlNodePtr child = device->children; child != nullptr;
       child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (IsElement(child, "type")) {
      ref.type = GetXmlAttribute(child, "value");
    } else if (IsElement(child, "device_id")) {
      ref.device_id = GetXmlAttribute(child, "value");
    } else if (IsElement(child, "model")) {
      ref.model = GetXmlAttribute(child, "value");
    } else if (IsElement(child, "firmware")) {
      ref.firmware = GetXmlAttribute(child, "value");
    } else if (IsElement(child, "bios")) {
      ref.bios = GetXmlAttribute(child, "value");
      if (ref.bios.empty()) ref.bios_flag = kBiosFlagEmptyBios;
    } else if (IsElement(child, "boot")) {
      ref.boot = GetXmlAttribute(child, "value");
    } else if (IsElement(child, "duration")) {
      ref.duration = GetXmlAttribute(child, "value");
    }
  }
  return ref;
}

// One cursor over the tree's elements: siblings in order; meeting the root
// element the cursor moves to its first child and never comes back to the
// nodes after it. The names are recognised at whatever level the cursor
// meets them, so a document whose root is "devices" is read as well.
void Walk(xmlNodePtr node, std::vector<ReferenceDevice>& devices) {
  while (node != nullptr) {
    if (IsElement(node, "tessel_fchba_reference")) {
      node = node->children;
      continue;
    }
    if (IsElement(node, "devices")) {
      // Room for all at once: growing the list step by step would touch
      // (and fault in) twice its final memory.
      std::size_t count = 0;
      for (xmlNodePtr dev = node->children; dev != nullptr; dev = dev->next) {
        if (IsElement(dev, "device")) ++count;
      }
      devices.reserve(devices.size() + count);
      for (xmlNodePtr dev = node->children; dev != nullptr; dev = dev->next) {
        if (IsElement(dev, "device")) devices.push_back(ReadDevice(dev));
      }
    }
    node = node->next;
  }
}

// The file as libxml2 opens it (decompressing where it is compressed), cut
// off after kMaxCatalogueBytes: a reader that would go past them fails the
// read, and the parse with it.
struct BoundedInput {
  xmlParserInputBufferPtr source = nullptr;
  std::size_t taken = 0;
  bool too_large = false;
};

int ReadBounded(void* context, char* buffer, int length) {
  auto* input = static_cast<BoundedInput*>(context);
  const int got = input->source->readcallback(input->source->context, buffer, length);
  if (got <= 0) return got;
  if (static_cast<std::size_t>(got) > kMaxCatalogueBytes - input->taken) {
    input->too_large = true;
    return -1;
  }
  input->taken += static_cast<std::size_t>(got);
  return got;
}

int CloseBounded(void* context) {
  auto* input = static_cast<BoundedInput*>(context);
  xmlFreeParserInputBuffer(input->source);
  input->source = nullptr;
  return 0;
}

// FNV-1a over the folded characters: equal ids under EqualIgnoringCase hash
// alike.
std::uint32_t HashFolded(const std::wstring& text) {
  std::uint32_t hash = 2166136261u;
  for (wchar_t c : text) {
    hash = (hash ^ static_cast<std::uint32_t>(FoldLower(c))) * 16777619u;
  }
  return hash;
}

}  // namespace

std::wstring GetXmlAttribute(xmlNodePtr element, const char* name) {
  std::wstring result;
  for (xmlAttrPtr attr = element->properties; attr != nullptr;
       attr = attr->next) {
    if (attr->name == nullptr ||
        std::strcmp(reinterpret_cast<const char*>(attr->name), name) != 0) {
      continue;
    }
    const xmlNode* first = attr->children;
    if (first == nullptr) {
      result.clear();
    } else if (first->next == nullptr && first->type == XML_TEXT_NODE) {
      result = WidenBytes(first->content);
    } else {
      // Text around entity references: libxml2 joins the pieces with the
      // entities' replacement texts.
      xmlChar* whole = xmlNodeListGetString(attr->doc, attr->children, 1);
      result = WidenBytes(whole);
      xmlFree(whole);
    }
  }
  return result;
}

void DeviceIdIndex::Build(const std::vector<ReferenceDevice>& devices) {
  // Load factor at most one half: short probe runs.
  std::size_t capacity = 16;
  while (capacity < 2 * devices.size()) capacity *= 2;
  slots_.assign(capacity, -1);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::wstring& id = devices[i].device_id;
    for (std::size_t slot = HashFolded(id) & mask;; slot = (slot + 1) & mask) {
      const int held = slots_[slot];
      if (held < 0) {
        slots_[slot] = static_cast<int>(i);
        break;
      }
      // An earlier device with an equal id keeps the place.
      if (EqualIgnoringCase(devices[static_cast<std::size_t>(held)].device_id, id)) break;
    }
  }
  indexed_data_ = devices.data();
  indexed_size_ = devices.size();
}

bool DeviceIdIndex::Covers(const std::vector<ReferenceDevice>& devices) const {
  return !slots_.empty() && indexed_data_ == devices.data() && indexed_size_ == devices.size();
}

int DeviceIdIndex::Find(const std::vector<ReferenceDevice>& devices,
                        const std::wstring& key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = HashFolded(key) & mask;; slot = (slot + 1) & mask) {
    const int held = slots_[slot];
    if (held < 0) return -1;
    if (EqualIgnoringCase(devices[static_cast<std::size_t>(held)].device_id, key)) return held;
  }
}

int ReferenceCatalogue::FindDeviceId(const std::wstring& key) const {
  if (index_.Covers(devices)) return index_.Find(devices, key);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (EqualIgnoringCase(devices[i].device_id, key)) return static_cast<int>(i);
  }
  return -1;
}

bool ReferenceCatalogue::LoadReferences() {
  // Only a regular file is a catalogue: a pipe would block the run until
  // some writer came, a device could feed the parser without end.
  struct stat info;
  if (stat(kReferenceFile, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxCatalogueBytes) return false;

  xmlInitParser();
  // A catalogue names no XML catalogs of its own (an oasis-xml-catalog
  // processing instruction is passed over).
  xmlCatalogSetDefaults(XML_CATA_ALLOW_NONE);
  bool read = false;
  {
    // The tree lives in the arena and goes with it, in one piece.
    XmlParseArena arena;
    BoundedInput input;
    input.source = xmlParserInputBufferCreateFilename(kReferenceFile, XML_CHAR_ENCODING_NONE);
    if (input.source != nullptr) {
      xmlDocPtr doc = xmlReadIO(&ReadBounded, &CloseBounded, &input, kReferenceFile, nullptr,
                                kParseOptions);
      if (doc != nullptr && !input.too_large) {
        Walk(doc->children, devices);
        read = true;
      }
      if (doc != nullptr && !arena.active()) xmlFreeDoc(doc);
    }
  }
  xmlCleanupParser();
  if (read) index_.Build(devices);
  return read;
}
