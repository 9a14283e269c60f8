#pragma once
// The reference catalogue "reference.xml" of the current working directory:
// the devices the update supports and the versions it brings.

#include <libxml/tree.h>

#include <string>
#include <vector>

#include "component/Records.h"

extern const char* const kReferenceFile;

class ReferenceCatalogue {
 public:
  // Appends the catalogue's devices to `devices`. True when the file was
  // read (also when it lists no device); false when it is missing or
  // rejected by the parser.
  bool LoadReferences();

  std::vector<ReferenceDevice> devices;
};

// The widened text of the element's attribute `name` (the last one where the
// name repeats), or an empty text. Each byte becomes one wide character whose
// value is the byte read as a signed 8-bit number; nothing is decoded, so
// writing the low bytes back gives the same bytes.
std::wstring GetXmlAttribute(xmlNodePtr element, const char* name);
