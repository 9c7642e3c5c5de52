// A regular file read as a texture: the platform's open file behind the
// reader's TextureSource.
#pragma once

#include "platform/platform.h"
#include "texture/texture.h"

// A texture file open for reading. Its source reads through `handle`, so it
// stays where it was opened until it is closed.
struct TextureFile {
    FileHandle handle;
    TextureSource source;  // its bytes, from the start
};

// Opens `place` as openRegularFile does, with `file` ready to be read.
OpenStatus openTextureFile(const FilePlace& place, EntryKind listed, TextureFile* file, int* error);

// Closes a file that openTextureFile opened.
void closeTextureFile(TextureFile* file);
