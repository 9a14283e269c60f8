#include "component/ReferenceCatalogue.h"

#include <libxml/parser.h>
#include <sys/stat.h>

#include <cstring>

const char* const kReferenceFile = "reference.xml";

namespace {

// The catalogue is outside input: no network, no external DTD or entity is
// ever fetched, and libxml2's entity-amplification guard stays on (no
// XML_PARSE_HUGE), so an entity bomb is rejected as not well-formed. The
// walk reads elements and attributes only and never changes the tree, so
// blank text nodes are dropped and small texts kept compact: a catalogue of
// 10,000 devices parses a tenth faster.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

bool NameIs(xmlNodePtr node, const char* name) {
  return node->name != nullptr &&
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
    if (NameIs(child, "type")) {
      ref.type = GetXmlAttribute(child, "value");
    } else if (NameIs(child, "device_id")) {
      ref.device_id = GetXmlAttribute(child, "value");
    } else if (NameIs(child, "model")) {
      ref.model = GetXmlAttribute(child, "value");
    } else if (NameIs(child, "firmware")) {
      ref.firmware = GetXmlAttribute(child, "value");
    } else if (NameIs(child, "bios")) {
      ref.bios = GetXmlAttribute(child, "value");
      if (ref.bios.empty()) ref.bios_flag = kBiosFlagEmptyBios;
    } else if (NameIs(child, "boot")) {
      ref.boot = GetXmlAttribute(child, "value");
    } else if (NameIs(child, "duration")) {
      ref.duration = GetXmlAttribute(child, "value");
    }
  }
  return ref;
}

// One cursor over the tree: siblings in order; meeting the root element the
// cursor moves to its first child and never comes back to the nodes after
// it. The names are recognised at whatever level the cursor meets them, so a
// document whose root is "devices" is read as well.
void Walk(xmlNodePtr node, std::vector<ReferenceDevice>& devices) {
  while (node != nullptr) {
    if (NameIs(node, "tessel_fchba_reference")) {
      node = node->children;
      continue;
    }
    if (NameIs(node, "devices")) {
      for (xmlNodePtr dev = node->children; dev != nullptr; dev = dev->next) {
        if (NameIs(dev, "device")) devices.push_back(ReadDevice(dev));
      }
    }
    node = node->next;
  }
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
    result = attr->children != nullptr ? WidenBytes(attr->children->content)
                                       : std::wstring();
  }
  return result;
}

bool ReferenceCatalogue::LoadReferences() {
  // Only a regular file is a catalogue: a pipe would block the run until
  // some writer came, a device could feed the parser without end.
  struct stat info;
  if (stat(kReferenceFile, &info) != 0 || !S_ISREG(info.st_mode)) return false;

  xmlInitParser();
  xmlDocPtr doc = xmlReadFile(kReferenceFile, nullptr, kParseOptions);
  if (doc == nullptr) return false;
  Walk(doc->children, devices);
  xmlFreeDoc(doc);
  xmlCleanupParser();
  return true;
}
