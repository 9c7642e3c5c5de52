// The json table: one document, written a texture at a time.
#pragma once

#include <string>

#include "table/file.h"

// Appends the document's opening, up to the "[" of its textures, to `out`.
void formatJsonStart(std::string* out, const char* version);

// Appends `texture` as one line of the textures array; `first` for the first of them.
// A name that isn't valid UTF-8 gets a lossy string and the array of its bytes.
void formatJsonTexture(std::string* out, bool first, const TableFile& texture);

// Appends a directory that could not be listed, and `problem`, the reason,
// as one line of the textures array: an object with no file; `first` as
// for formatJsonTexture.
void formatJsonDirectory(std::string* out, bool first, std::string_view directory, std::string_view problem);

// Appends the close of the textures array and of the document, newline included.
void formatJsonEnd(std::string* out);
