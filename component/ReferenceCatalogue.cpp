#include "component/ReferenceCatalogue.h"

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <utility>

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
// The walk compares names by their address in the document's dictionary.
static_assert((kParseOptions & XML_PARSE_NODICT) == 0, "names must be kept in the dictionary");

// A name the walk looks for. libxml2 keeps every element and attribute name
// of a parsed document once, in the document's dictionary: a name the
// dictionary does not hold occurs nowhere in the document, and one it holds
// is compared by its address.
struct Name {
  const char* text;
  const xmlChar* interned = nullptr;
};

struct WalkNames {
  explicit WalkNames(xmlDocPtr doc) : dict(doc->dict) {
    if (dict == nullptr) return;
    for (Name* name : {&root, &devices, &device, &type, &device_id, &model, &firmware, &bios,
                       &boot, &duration, &value}) {
      name->interned = xmlDictExists(dict, reinterpret_cast<const xmlChar*>(name->text), -1);
    }
  }

  bool Same(const xmlChar* candidate, const Name& name) const {
    if (candidate == nullptr) return false;
    if (dict != nullptr) return candidate == name.interned;
    return std::strcmp(reinterpret_cast<const char*>(candidate), name.text) == 0;
  }

  // Only element nodes count: a document type declaration bears the root's
  // name, and other node kinds may bear any name.
  bool IsElement(xmlNodePtr node, const Name& name) const {
    return node->type == XML_ELEMENT_NODE && Same(node->name, name);
  }

  xmlDictPtr dict;
  Name root{"tessel_fchba_reference"}, devices{"devices"}, device{"device"}, type{"type"},
      device_id{"device_id"}, model{"model"}, firmware{"firmware"}, bios{"bios"}, boot{"boot"},
      duration{"duration"}, value{"value"};
};

// One byte, one wide character: the byte read as a signed 8-bit number.
std::wstring WidenBytes(const xmlChar* text) {
  if (text == nullptr) return std::wstring();
  // Built from the range in one allocation; each signed char converts to
  // wchar_t by value, sign included.
  const auto* bytes = reinterpret_cast<const signed char*>(text);
  return std::wstring(bytes, bytes + std::strlen(reinterpret_cast<const char*>(text)));
}

// The attribute's whole value, widened.
std::wstring AttributeText(xmlAttrPtr attr) {
  const xmlNode* first = attr->children;
  if (first == nullptr) return std::wstring();
  if (first->next == nullptr && first->type == XML_TEXT_NODE) return WidenBytes(first->content);
  // Text around entity references: libxml2 joins the pieces with the
  // entities' replacement texts.
  xmlChar* whole = xmlNodeListGetString(attr->doc, attr->children, 1);
  std::wstring text = WidenBytes(whole);
  xmlFree(whole);
  return text;
}

// The value of the element's last attribute named "value", as
// GetXmlAttribute gives it.
std::wstring ValueOf(xmlNodePtr element, const WalkNames& names) {
  xmlAttrPtr last = nullptr;
  for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
    if (names.Same(attr->name, names.value)) last = attr;
  }
  return last != nullptr ? AttributeText(last) : std::wstring();
}

ReferenceDevice ReadDevice(xmlNodePtr device, const WalkNames& names) {
  const std::pair<const Name*, std::wstring ReferenceDevice::*> members[] = {
      {&names.type, &ReferenceDevice::type},         {&names.device_id, &ReferenceDevice::device_id},
      {&names.model, &ReferenceDevice::model},       {&names.firmware, &ReferenceDevice::firmware},
      {&names.bios, &ReferenceDevice::bios},         {&names.boot, &ReferenceDevice::boot},
      {&names.duration, &ReferenceDevice::duration},
  };
  ReferenceDevice ref;
  for (xmlNodePtr child = device->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    for (const auto& [name, member] : members) {
      if (!names.Same(child->name, *name)) continue;
      ref.*member = ValueOf(child, names);
      if (member == &ReferenceDevice::bios && ref.bios.empty()) ref.bios_flag = kBiosFlagEmptyBios;
      break;
    }
  }
  return ref;
}

// One cursor over the tree's elements: siblings in order; meeting the root
// element the cursor moves to its first child and never comes back to the
// nodes after it. The names are recognised at whatever level the cursor
// meets them, so a document whose root is "devices" is read as well.
void Walk(xmlNodePtr node, const WalkNames& names, std::vector<ReferenceDevice>& devices) {
  while (node != nullptr) {
    if (names.IsElement(node, names.root)) {
      node = node->children;
      continue;
    }
    if (names.IsElement(node, names.devices)) {
      // Room for all at once: growing the list step by step would touch
      // (and fault in) twice its final memory.
      std::size_t count = 0;
      for (xmlNodePtr dev = node->children; dev != nullptr; dev = dev->next) {
        if (names.IsElement(dev, names.device)) ++count;
      }
      devices.reserve(devices.size() + count);
      for (xmlNodePtr dev = node->children; dev != nullptr; dev = dev->next) {
        if (names.IsElement(dev, names.device)) devices.push_back(ReadDevice(dev, names));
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
  xmlAttrPtr last = nullptr;
  for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
    if (attr->name != nullptr &&
        std::strcmp(reinterpret_cast<const char*>(attr->name), name) == 0) {
      last = attr;
    }
  }
  return last != nullptr ? AttributeText(last) : std::wstring();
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
        Walk(doc->children, WalkNames(doc), devices);
        read = true;
      }
      if (doc != nullptr && !arena.active()) xmlFreeDoc(doc);
    }
  }
  xmlCleanupParser();
  if (read) index_.Build(devices);
  return read;
}
