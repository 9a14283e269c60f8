#pragma once
// The reference catalogue "reference.xml" of the current working directory:
// the devices the update supports and the versions it brings.

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <vector>

#include "component/Records.h"

extern const char* const kReferenceFile;
// The most XML a catalogue may hold, counted after decompression (libxml2
// reads gzip- and xz-compressed files), together with the text that entity
// references bring into its values (each reference followed counts one byte
// more): a larger catalogue is refused as unreadable, whatever size it has
// on disk.
constexpr std::size_t kMaxCatalogueBytes = std::size_t{64} << 20;
// The most memory a load holds at once: the parsed tree (the parse arena's
// blocks and large requests, libxml2's input buffers among them) and the
// devices built from it, each device and each of its wide texts counted
// before it is built. Past it the catalogue is refused as unreadable. With
// the decompressor's own memory (xz: at most 100 MB, libxml2's limit) and
// the program's, a run stays below 512 MiB whatever the catalogue holds.
constexpr std::size_t kMaxCatalogueMemory = std::size_t{320} << 20;
// The most attributes one element may carry, counting every default value
// the document type declares as one of them; also the most default values
// and the most namespace declarations a catalogue may hold. The catalogue's
// elements carry one attribute each. libxml2 spends time on each attribute
// of a tag for every earlier one, on each default for every tag of its
// element, and on each namespace in scope for every element: one element of
// 160,000 attributes took minutes. At 16, 4 MB of XML that fills every
// bound (16 defaults on 4-byte elements, the worst) parses in 0.30 s of
// processor time against 0.11 s for an ordinary catalogue of that size.
// More is refused as unreadable, before libxml2 reads it (MarkupScan).
constexpr int kMaxAttributes = 16;
// How deep entity references may nest in a value; an entity that refers to
// itself ends here too.
constexpr int kMaxEntityDepth = 40;

// Exact lookups of device ids, ASCII case ignored, without a scan of the
// whole catalogue per key: a table of device indexes keyed by the folded id.
// Where several devices carry equal ids, only the first is entered, so a
// lookup gives what a scan in order gives.
class DeviceIdIndex {
 public:
  // Indexes `devices` as they are now.
  void Build(const std::vector<ReferenceDevice>& devices);
  // True when the index was built from this very vector in its present
  // storage and size.
  bool Covers(const std::vector<ReferenceDevice>& devices) const;
  // Index in `devices` of the first device whose device_id equals `key`
  // ignoring case, or -1. Only valid while Covers(devices).
  int Find(const std::vector<ReferenceDevice>& devices, const std::wstring& key) const;

 private:
  std::vector<int> slots_;  // device indexes, -1 for an empty slot
  const ReferenceDevice* indexed_data_ = nullptr;
  std::size_t indexed_size_ = 0;
};

class ReferenceCatalogue {
 public:
  // Appends the catalogue's devices to `devices`. True when the file was
  // read (also when it lists no device); false, with no device appended,
  // when it is missing, past kMaxCatalogueBytes, kMaxCatalogueMemory or
  // kMaxAttributes, rejected by the parser, or when memory ran out while it
  // was read.
  bool LoadReferences();

  // Index in `devices` of the first device whose device_id equals `key`
  // as EqualIgnoringCase compares them, or -1. Uses the index
  // LoadReferences builds while `devices` is as it left it, else scans.
  int FindDeviceId(const std::wstring& key) const;

  std::vector<ReferenceDevice> devices;

 private:
  DeviceIdIndex index_;
};

// The widened text of the element's attribute `name` (the last one where the
// name repeats), or an empty text: the attribute's whole value, with
// references to the document's internal entities replaced. Each byte becomes
// one wide character whose value is the byte read as a signed 8-bit number;
// nothing is decoded, so writing the low bytes back gives the same bytes.
// Throws std::length_error where the references bring in more than
// kMaxCatalogueBytes or nest deeper than kMaxEntityDepth.
std::wstring GetXmlAttribute(xmlNodePtr element, const char* name);
