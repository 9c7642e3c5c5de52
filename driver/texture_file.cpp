#include "driver/texture_file.h"

namespace {

// TextureSource::read on the handle that `file` points to.
size_t readHandle(void* file, uint8_t* buffer, size_t size, int* error) {
    return readFile(static_cast<FileHandle*>(file), buffer, size, error);
}

}  // namespace

OpenStatus openTextureFile(const FilePlace& place, EntryKind listed, TextureFile* file, int* error) {
    OpenStatus status = openRegularFile(place, listed, &file->handle, error);
    if (status == OpenStatus::opened) file->source = {.file = &file->handle, .read = readHandle};
    return status;
}

void closeTextureFile(TextureFile* file) {
    closeFile(&file->handle);
}
