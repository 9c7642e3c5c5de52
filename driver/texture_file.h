// A regular file read as a texture: the platform's open file behind the
// reader's TextureSource.
#pragma once

#include "platform/platform.h"
#include "texture/fingerprint.h"
#include "texture/texture.h"

// What is done when the first read of a file would wait for the device,
// before it waits: the reading of the files after it started, say.
// Nothing when `call` is null.
struct WhenWaiting {
    void (*call)(void* context);
    void* context;
};

// A texture file open for reading. Its source reads through `handle`, so it
// stays where it was opened until it is closed.
struct TextureFile {
    FileHandle handle;
    TextureSource source;  // its bytes, read from the start, or a large file mapped
    FileMapping mapping;   // what the source mapped, until the file is closed
    // Called once, should the first read find none of its bytes in memory;
    // openTextureFile leaves it null.
    WhenWaiting whenWaiting;
};

// Opens `place` as openRegularFile does, with `file` ready to be read.
OpenStatus openTextureFile(const FilePlace& place, EntryKind listed, TextureFile* file, int* error);

// Readies `file` to be read through `handle`, opened as openTextureFile
// opens a file, which `file` then owns.
void takeTextureFile(const FileHandle& handle, TextureFile* file);

// Fingerprints `file`, opened by openTextureFile, as fingerprintTexture
// does, through `reader`. A mapped file cut short while it is hashed is
// read again, unmapped: what is left of it then decides, never a fault.
Fingerprint fingerprintTextureFile(TextureReader* reader, TextureFile* file, Hashing hashing);

// fingerprintTextureFile on two files at once, as fingerprintTexturePair.
void fingerprintTextureFilePair(TextureReader* readers[2], TextureFile files[2], Hashing hashing,
                                Fingerprint* results[2]);

// Closes a file that openTextureFile opened.
void closeTextureFile(TextureFile* file);
