#include "component/ReferenceCatalogue.h"

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "component/MarkupScan.h"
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

// The XML bytes of one load: those read from the file (after decompression)
// and those that entity references bring into values, against
// kMaxCatalogueBytes.
class XmlBytes {
 public:
  bool Add(std::size_t bytes) {
    if (bytes > kMaxCatalogueBytes - counted_) return false;
    counted_ += bytes;
    return true;
  }

 private:
  std::size_t counted_ = 0;
};

// An attribute's value: its text nodes and the replacement texts of its
// entity references (text nodes and further references, however deep they
// nest), joined. libxml2 parses the references of a value into nodes and
// leaves the joining to the reader; nothing of that joining is bounded by
// the parser, so it is done here, against the load's counts: a value is
// measured first (every byte a reference brings in, and every reference
// followed as one byte, so that references to empty texts are not followed
// without end, count against the XML bytes) and then built in one piece.
class ValueJoin {
 public:
  ValueJoin(xmlDocPtr doc, XmlBytes& bytes) : doc_(doc), bytes_(bytes) {}

  // The joined length in bytes of `list`, or false when the references
  // nest deeper than kMaxEntityDepth or bring in more than the XML bytes
  // have left.
  bool Measure(const xmlNode* list, std::size_t& length) { return Measure(list, 0, length); }

  // Writes the joined bytes of a measured `list` from `out` on, one wide
  // character each.
  void Copy(const xmlNode* list, wchar_t*& out) const {
    for (const xmlNode* node = list; node != nullptr; node = node->next) {
      const xmlChar* text = nullptr;
      const xmlNode* nested = nullptr;
      Step(node, text, nested);
      if (nested != nullptr) Copy(nested, out);
      if (text == nullptr) continue;
      for (const auto* byte = reinterpret_cast<const signed char*>(text); *byte != 0; ++byte) {
        *out++ = *byte;
      }
    }
  }

 private:
  // What `node` adds to the value: a text, or the nodes of the entity it
  // refers to. Internal entities only: an external one is never loaded.
  void Step(const xmlNode* node, const xmlChar*& text, const xmlNode*& nested) const {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      text = node->content;
    } else if (node->type == XML_ENTITY_REF_NODE) {
      const xmlEntity* entity = xmlGetDocEntity(doc_, node->name);
      if (entity == nullptr) return;
      if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) text = entity->content;
      if (entity->etype == XML_INTERNAL_GENERAL_ENTITY) nested = entity->children;
    }
  }

  bool Measure(const xmlNode* list, int depth, std::size_t& length) {
    for (const xmlNode* node = list; node != nullptr; node = node->next) {
      const xmlChar* text = nullptr;
      const xmlNode* nested = nullptr;
      Step(node, text, nested);
      if (node->type == XML_ENTITY_REF_NODE) {
        // An entity that refers to itself ends here as well.
        if (depth >= kMaxEntityDepth || !bytes_.Add(1)) return false;
        if (nested != nullptr && !Measure(nested, depth + 1, length)) return false;
      }
      if (text == nullptr) continue;
      const std::size_t size = std::strlen(reinterpret_cast<const char*>(text));
      // The value's own text was counted as it was read.
      if ((depth > 0 || node->type == XML_ENTITY_REF_NODE) && !bytes_.Add(size)) return false;
      length += size;
    }
    return true;
  }

  xmlDocPtr doc_;
  XmlBytes& bytes_;
};

// What one load reads and holds, and where it stops.
struct LoadCounts {
  XmlBytes& bytes;
  XmlParseArena* memory;  // holds the tree, counts the devices built from it
};

// The attribute's whole value, widened: each byte one wide character, the
// byte read as a signed 8-bit number. False when the value may not be read
// whole within the load's counts.
bool AttributeText(xmlAttrPtr attr, LoadCounts& counts, std::wstring& text) {
  const xmlNode* first = attr->children;
  if (first != nullptr && first->next == nullptr && first->type == XML_TEXT_NODE &&
      first->content != nullptr) {
    // Mostly a value is one text: widened from the range in one pass and one
    // allocation, each signed char converting to wchar_t by value.
    const auto* bytes = reinterpret_cast<const signed char*>(first->content);
    const std::size_t length = std::strlen(reinterpret_cast<const char*>(bytes));
    if (counts.memory != nullptr && !counts.memory->Charge((length + 1) * sizeof(wchar_t))) {
      return false;
    }
    text.assign(bytes, bytes + length);
    return true;
  }
  ValueJoin join(attr->doc, counts.bytes);
  std::size_t length = 0;
  if (!join.Measure(attr->children, length)) return false;
  if (length > text.max_size() ||
      (counts.memory != nullptr && !counts.memory->Charge((length + 1) * sizeof(wchar_t)))) {
    return false;
  }
  text.assign(length, L'\0');
  wchar_t* out = &text[0];
  join.Copy(attr->children, out);
  return true;
}

// The value of the element's last attribute named "value", as
// GetXmlAttribute gives it; an element without one has an empty value.
bool ValueOf(xmlNodePtr element, const WalkNames& names, LoadCounts& counts, std::wstring& value) {
  xmlAttrPtr last = nullptr;
  for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
    if (names.Same(attr->name, names.value)) last = attr;
  }
  if (last == nullptr) {
    value.clear();
    return true;
  }
  return AttributeText(last, counts, value);
}

bool ReadDevice(xmlNodePtr device, const WalkNames& names, LoadCounts& counts,
                ReferenceDevice& ref) {
  const std::pair<const Name*, std::wstring ReferenceDevice::*> members[] = {
      {&names.type, &ReferenceDevice::type},
      {&names.device_id, &ReferenceDevice::device_id},
      {&names.model, &ReferenceDevice::model},
      {&names.firmware, &ReferenceDevice::firmware},
      {&names.bios, &ReferenceDevice::bios},
      {&names.boot, &ReferenceDevice::boot},
      {&names.duration, &ReferenceDevice::duration},
  };
  for (xmlNodePtr child = device->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    for (const auto& [name, member] : members) {
      if (!names.Same(child->name, *name)) continue;
      if (!ValueOf(child, names, counts, ref.*member)) return false;
      if (member == &ReferenceDevice::bios && ref.bios.empty()) ref.bios_flag = kBiosFlagEmptyBios;
      break;
    }
  }
  return true;
}

// One cursor over the tree's elements: siblings in order; meeting the root
// element the cursor moves to its first child and never comes back to the
// nodes after it. The names are recognised at whatever level the cursor
// meets them, so a document whose root is "devices" is read as well. False
// when the devices do not fit the load's counts.
bool Walk(xmlNodePtr node, const WalkNames& names, LoadCounts& counts,
          std::vector<ReferenceDevice>& devices) {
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
      if (count > devices.max_size() - devices.size() ||
          (counts.memory != nullptr && !counts.memory->Charge(count * sizeof(ReferenceDevice)))) {
        return false;
      }
      devices.reserve(devices.size() + count);
      for (xmlNodePtr dev = node->children; dev != nullptr; dev = dev->next) {
        if (!names.IsElement(dev, names.device)) continue;
        devices.emplace_back();
        if (!ReadDevice(dev, names, counts, devices.back())) return false;
      }
    }
    node = node->next;
  }
  return true;
}

// The file as libxml2 opens it (decompressing where it is compressed), cut
// off after kMaxCatalogueBytes, and scanned before libxml2 receives it: a
// read that would go past the bytes, or that the scan refuses, fails, and
// the parse with it, before libxml2 spends any time on those bytes.
struct BoundedInput {
  xmlParserInputBufferPtr source = nullptr;
  XmlBytes* bytes = nullptr;
  MarkupScan* scan = nullptr;
  bool refused = false;
};

int ReadBounded(void* context, char* buffer, int length) {
  auto* input = static_cast<BoundedInput*>(context);
  const int got = input->source->readcallback(input->source->context, buffer, length);
  if (got <= 0) return got;
  if (!input->bytes->Add(static_cast<std::size_t>(got)) ||
      !input->scan->Feed(buffer, static_cast<std::size_t>(got))) {
    input->refused = true;
    return -1;
  }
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
  std::wstring text;
  if (last == nullptr) return text;
  XmlBytes bytes;
  LoadCounts counts{bytes, nullptr};
  if (!AttributeText(last, counts, text)) {
    throw std::length_error("attribute value past the catalogue's bounds");
  }
  return text;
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

namespace {

// Parses the catalogue and appends its devices; false when it is not
// well-formed, past its bounds, or when any allocation failed on the way.
bool ReadCatalogue(std::vector<ReferenceDevice>& devices) {
  // The tree lives in the arena and goes with it, in one piece.
  XmlParseArena arena(kMaxCatalogueMemory);
  XmlBytes bytes;
  MarkupScan scan(kMaxAttributes);
  BoundedInput input;
  input.bytes = &bytes;
  input.scan = &scan;
  input.source = xmlParserInputBufferCreateFilename(kReferenceFile, XML_CHAR_ENCODING_NONE);
  if (input.source == nullptr) return false;
  const auto drop = [&arena](xmlDocPtr doc) {
    if (!arena.active()) xmlFreeDoc(doc);
  };
  const std::unique_ptr<xmlDoc, decltype(drop)> doc(
      xmlReadIO(&ReadBounded, &CloseBounded, &input, kReferenceFile, nullptr, kParseOptions), drop);
  // libxml2 passes over some failed allocations of its own (a value, a
  // name), so a refusal anywhere in the parse refuses the catalogue.
  if (doc == nullptr || input.refused || arena.refused()) return false;
  LoadCounts counts{bytes, &arena};
  return Walk(doc->children, WalkNames(doc.get()), counts, devices) && !arena.refused();
}

}  // namespace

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
  const std::size_t kept = devices.size();
  bool read = false;
  // Memory that runs out while the catalogue is read makes it unreadable:
  // never a value read as empty, never a partial catalogue.
  try {
    read = ReadCatalogue(devices);
    if (read) index_.Build(devices);
  } catch (const std::bad_alloc&) {
    read = false;
  } catch (const std::length_error&) {
    read = false;
  }
  xmlCleanupParser();
  if (!read) {
    devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(kept), devices.end());
    index_ = DeviceIdIndex();
  }
  return read;
}
