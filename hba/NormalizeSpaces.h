#pragma once
// Tidies an attribute text of the HBA API in place: cuts trailing blanks,
// control characters and bytes outside printable ASCII, and collapses every
// run of spaces into one. The result is never longer than the text.
void NormalizeSpaces(char* text);
