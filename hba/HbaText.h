#pragma once
// Texts made from the HBA API's records.

#include <cstddef>
#include <string>

#include "hba/HbaApiTypes.h"

// "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X" of eight WWN bytes: 23
// upper-case characters.
std::string FormatWwn(const HBA_UINT8* wwn);

// The NUL-terminated text of a fixed-width record field, read no further
// than the field even when the library left it unterminated.
std::string FieldText(const char* field, std::size_t width);
