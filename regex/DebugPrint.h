// Debug printing of the narrow twin: the renderers that turn a class node's
// member set, or one character, into readable text (Pattern::print and the
// nodes' print operations are declared with their classes).
//
// classToString and charToString write into static buffers of their own,
// which the next call of the same renderer overwrites. The three append
// operations are the steps classToString builds its text from; each writes
// into `buffer` (`size` bytes) at `position`, advances `position` past what
// it wrote, keeps the text NUL-terminated and never writes past the buffer.
#pragma once

#include <cstddef>
#include <map>

// The member set as class text, "[" ... "]"; with tryComplement the
// complement's text (inversion flipped) when it is not longer.
const char* classToString(const std::map<char, bool>& vals, bool inverted, bool tryComplement);
// One character: escapes for NUL, CR, TAB, LF, FF; "0x%02X" for the other
// control characters and the high bytes; the character itself otherwise.
const char* charToString(char c);

// Every run of members between the byte values from and to, each run as
// appendClassRun writes it.
void appendClassRanges(char* buffer, std::size_t size, std::size_t& position, const std::map<char, bool>& vals,
                       unsigned char from, unsigned char to, bool hexadecimal, bool ranges);
// One run of consecutive byte values. Hexadecimal: "\xNN" for one, two
// side by side, "\xNN-\xMM" for three or more. Character form: each
// character by appendClassChar, or first "-" last for three or more when
// ranges are allowed.
void appendClassRun(char* buffer, std::size_t size, std::size_t& position, unsigned char first,
                    unsigned char last, bool hexadecimal, bool ranges);
// One character in character form, a backslash before "(", ")", "-", "[",
// backslash and "]". NUL writes nothing (the class text shows it as "\0").
void appendClassChar(char* buffer, std::size_t size, std::size_t& position, unsigned char value);
