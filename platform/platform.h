// What the tool needs of the operating system: directory listings, files
// opened for reading, terminals and threads, in the system's own terms:
// error codes, handles and paths. One implementation per platform, chosen
// by the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"

// What the listing saw at an entry, before anything was asked of the entry itself.
enum class EntryKind : uint8_t {
    regular,    // a regular file, not a link
    directory,  // a directory, not a link
    other,      // a FIFO, socket or device: never read
    unknown,    // a link, or a file system that doesn't tell: ask the entry
};

// Entry names kept end to end, each NUL-terminated: a scan of many small
// files then holds its names in little more memory than their bytes.
struct NameList {
    // One entry: where its name begins in `bytes`, and what the listing saw.
    struct Entry {
        uint32_t start;
        EntryKind kind;
    };
    std::string bytes;           // the names, each followed by its NUL
    std::vector<Entry> entries;  // in scan order
};

// Appends `name` to `list`.
inline void addName(NameList* list, const char* name, EntryKind kind) {
    list->entries.push_back({uint32_t(list->bytes.size()), kind});
    list->bytes.append(name, std::strlen(name) + 1);
}

// The i-th name of `list`.
inline const char* nameAt(const NameList& list, size_t i) {
    return list.bytes.data() + list.entries[i].start;
}

// How a directory is listed.
enum class Listing {
    // The platform's own match of "*.bmp" in the platform's order: on
    // Windows its wildcard rules with 8.3 names, elsewhere the portable match.
    native,
    // Names ending in ".bmp" in any case, in the portable name order, with
    // every other entry that may be a directory: the same on every platform.
    portable,
    // Every entry but "." and "..", in the portable name order.
    everything,
};

// What tells one file or directory from every other while it exists.
struct FileIdentity {
    uint64_t device;
    uint64_t node;
};

// The identity of no file: what is given where the system couldn't tell one.
constexpr FileIdentity unknownIdentity = {0, 0};

// True when `a` and `b` are the same file or directory.
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.node == b.node;
}

// Fills `textures` with the entries of `directory` that match "*.bmp", in
// the order they are to be reported, and, when `subdirectories` is given
// (portable listings only), every other entry that may be a directory, in
// the same order, and sets `identity`, when given, to the directory listed
// (unknownIdentity when that can't be told); returns 0, or the error code
// (ENOMEM when memory ran out) when the directory can't be listed. A
// directory without a match is no failure.
int listDirectory(const char* directory, Listing listing, NameList* textures, NameList* subdirectories,
                  FileIdentity* identity);

// True when `name` ends in ".bmp", letters in any case: the portable match.
bool endsInBmp(const char* name);

// The portable name order: bytes compared with ASCII letters upper-cased, ties by the raw bytes.
bool comesBefore(const char* a, const char* b);

// Sorts `names` in the portable name order.
void sortNames(NameList* names);

// What an entry is once links are followed.
struct EntryInfo {
    bool directory;         // a directory
    bool regular;           // a regular file
    bool link;              // the entry itself is a link
    FileIdentity identity;  // of what the link leads to, for a link
};

// What `path` is, links followed; false with `error` set to errno when it
// can't be told (ENOENT for a link that leads nowhere).
bool inspectEntry(const char* path, EntryInfo* info, int* error);

// A directory open for listing.
struct DirectoryHandle {
    intptr_t system;   // the system's handle of the open directory
    std::string path;  // the path it was opened at
};

// Whether a link that a path ends in is followed.
enum class Links { followed, notFollowed };

// Opens the directory at `path` for listing, a link there followed as
// `links` says, and sets `identity` to what was opened; returns 0, or
// the error code: ENOTDIR or ELOOP when it is no directory, or a link not
// followed. Only the last name of `path` is kept from being a link: what was
// opened is told by `identity`.
int openDirectory(const char* path, Links links, DirectoryHandle* directory, FileIdentity* identity);

// listDirectory on the open `directory`, which can be listed once.
int listOpenDirectory(DirectoryHandle* directory, Listing listing, NameList* textures,
                      NameList* subdirectories);

// inspectEntry on entry `name` of the open `directory`: what the directory
// holds under that name now.
bool inspectEntryIn(const DirectoryHandle& directory, const char* name, EntryInfo* info, int* error);

// Closes a directory that openDirectory opened.
void closeDirectory(DirectoryHandle* directory);

// A directory held open while its files are read, so that they are opened
// in the directory that was listed, whatever becomes of its path meanwhile.
struct HeldDirectory {
    intptr_t system;  // the system's handle of the directory
};

// Holds the directory at `path`, links followed, and sets `identity` to
// what was opened; returns 0, or the error code (ENOTDIR when it is no
// directory). On POSIX its files are then opened relative to it. On Windows
// it is held without sharing deletion, so that it can't be renamed or
// removed, nor (on NTFS) a directory above it renamed, and its files are
// opened by their paths.
int holdDirectory(const char* path, HeldDirectory* directory, FileIdentity* identity);

// Lets go of a directory that holdDirectory held.
void releaseDirectory(HeldDirectory* directory);

// Where a listed file is opened.
struct FilePlace {
    const char* path;                // the file's path
    const HeldDirectory* directory;  // its directory, held; null: the file is opened by `path` alone
    const char* name;                // its name in `directory`, when that is held
};

// A regular file open for reading.
struct FileHandle {
    intptr_t system;  // the system's handle of the open file
    bool confirmed;   // known to be a regular file, not only listed as one
};

// How opening an entry ended.
enum class OpenStatus {
    opened,   // `file` is open for binary reading
    skipped,  // gone since the listing, or not a regular file: passed over silently
    failed,   // a regular file, or one that can't be told, that can't be opened; `error` says why
};

// Opens the file at `place` for binary reading if it is a regular file,
// without ever blocking on a device or FIFO; `listed` is what the listing
// saw. A link there is followed, to a file.
OpenStatus openRegularFile(const FilePlace& place, EntryKind listed, FileHandle* file, int* error);

// Reads up to `size` bytes at the position of `file` into `buffer` and
// returns the count, which may fall short anywhere; 0 at the end of the
// file, or on an error, which sets `*error` to its code.
size_t readFile(FileHandle* file, uint8_t* buffer, size_t size, int* error);

// The bytes of an open file, mapped read-only into memory.
struct FileMapping {
    const uint8_t* bytes;  // null: nothing mapped
    uint64_t size;         // the file's size when it was mapped
};

// Maps the whole of the open regular `file`, to be read from start to end;
// returns 0, or the error code (ENODEV where its file system can't map it,
// ENOSYS where the platform maps none, EINVAL for an empty file). Reading
// past the end of a file that is cut short while mapped faults: see runGuarded.
int mapFile(const FileHandle& file, FileMapping* mapping);

// Sets the position of `file` back to its start; returns 0 or the error code.
int rewindFile(FileHandle* file);

// Unmaps what mapFile mapped, if anything.
void unmapFile(FileMapping* mapping);

// Runs `call(context)` on the calling thread, guarded: a fault on reading a
// mapped file past its end, once the file was cut short, ends the call
// there, and EFAULT is returned; 0 when it ran through. Thread-safe; a
// fault outside a guarded call goes to whatever handled it before.
int runGuarded(void (*call)(void*), void* context);

// True when what `file` opened is a regular file: asked of the open file
// itself when it wasn't confirmed, so that whatever was really opened decides.
bool isRegularFile(FileHandle* file);

// Closes a file that openRegularFile opened.
void closeFile(FileHandle* file);

// True when `path` names the same place from every directory, rather than
// one below the current directory.
bool isAbsolutePath(const char* path);

// `path` with each separator of the system's paths that is no "/" written
// as "/", where that names the same file: a path that turns separators off
// (Windows' "\\\\?\\") stays as it is.
std::string slashSeparated(std::string_view path);

// The system's own words for its error `code`, one that no errno value
// stands for (and that the error codes here give negated).
std::string describeSystemError(int code);

// True when `stream` goes to a terminal.
bool isTerminal(FILE* stream);

// True when `stream` is open on a regular file, rather than a pipe, a FIFO or a device.
bool isRegularStream(FILE* stream);

// The size in bytes of the regular file that `stream` is open on; 0 when it
// is open on something else, or the size can't be told.
uint64_t regularStreamSize(FILE* stream);

// True when `a` and `b` write to one file, pipe or terminal, or when that
// can't be told; false only when they surely go to different places.
bool shareDestination(FILE* a, FILE* b);

// The columns of the terminal that `stream` goes to; 0 when it goes to none
// or the system can't tell.
int terminalColumns(FILE* stream);

// From now on, terminalResized() tells when the terminal may have changed
// its size. On POSIX it installs a SIGWINCH handler that only sets a flag.
void watchTerminalSize();

// True when the terminal may have changed its size since the last call:
// once after each SIGWINCH on POSIX; always on Windows, which sends none.
bool terminalResized();

// Moves the cursor of the terminal that `stream` goes to up `rows` rows, to
// the start of that row, and clears from there to the end of the screen.
void clearTerminalRows(FILE* stream, int rows);

// The cores this process may run on, at least 1.
unsigned availableCores();

// Readies the calling thread to read files beside the others: on Linux it
// takes a descriptor table of its own, so that opening and closing don't
// contend for the shared one.
void prepareWorkerThread();

// Sets the allocator to serve every thread alike: large blocks got from the
// system and given back whole, all threads drawing on one heap, so that
// under a memory limit a scan on many threads, once it has let them go,
// meets what a scan on one meets. Called first, before any thread starts.
void settleAllocator();

// A thread started by startThread: the system's handle or id.
using ThreadHandle = uintptr_t;

// Starts `run(argument)` on a new thread whose stack holds `stackSize`
// bytes (at least what the system needs); false when the system can't give
// one.
bool startThread(void (*run)(void*), void* argument, size_t stackSize, ThreadHandle* thread);

// Waits for a thread that startThread started to end.
void joinThread(ThreadHandle thread);

// readFile, but when none of the bytes asked for is in memory, so that
// reading them would wait for the device, returns 0 with `*wouldWait` set
// and the file's position left: the probe of the cache is the read itself.
// Where the system can't tell, it reads as readFile, `*wouldWait` false.
size_t readFileUnlessWaiting(FileHandle* file, uint8_t* buffer, size_t size, bool* wouldWait, int* error);

// Opens the file at `place` exactly as openRegularFile does and asks the
// system to start bringing its first `size` bytes into memory, ahead of
// reading them through `file`; 0 when it is open so, else what opening it
// said (nothing opened): the error code, ENOENT for a file passed over, and
// ENOSYS where the system takes no such hint.
int openAhead(const FilePlace& place, EntryKind listed, size_t size, FileHandle* file);

// True when `error` says that a name a listing gave is one the system can't
// open by that name (possible on Windows): such an entry is to be reported,
// never passed over as gone.
bool unopenableName(int error);

// Standard input, set to give its bytes as they are: on Windows not as text,
// which folds CR LF and ends the stream at the first Ctrl-Z.
FILE* binaryStandardInput();

// `path` opened as a stream for binary reading, whatever it is; null with
// errno set to the error code when it can't be (EISDIR for a directory,
// where the system opens none: reading one fails so on POSIX). Unless
// `wait`, the open itself never waits, for a FIFO's writer or a device:
// what it opens may then be anything, and is to be asked (isRegularStream).
FILE* openStream(const char* path, bool wait = true);

// The arguments after the program's name, as the tool reads names: on
// Windows those of the system's Unicode command line, in WTF-8; elsewhere
// the bytes of `argv`.
std::vector<std::string> unicodeArguments(int argc, char** argv);

// From here on, the paths this seam is given and the names it lists are in
// the system's ANSI code page and go through its ANSI calls and the C
// library: on Windows; elsewhere names are bytes already, and nothing changes.
void useAnsiNames();

// Writes the `size` bytes of `text`, a message in UTF-8, to `stream`: a
// Windows console is given its characters (U+FFFD for a byte that is no
// part of one), whatever its code page; anything else, the bytes.
void writeMessage(FILE* stream, const char* text, size_t size);

// A file being replaced whole: its new bytes in a temporary file beside it.
struct FileReplacement {
    std::string target;     // the file replaced: the path given, links followed
    std::string temporary;  // the temporary file, in the target's directory
    std::string attribute;  // the extended attribute the new file was refused, when that failed
    std::string kept;       // where the target's bytes were left when they could not be put back
};

// What commitReplacement returns when the target no longer held the bytes
// expected of it: no errno value, nor a negated system error.
constexpr int replacedFileChanged = 0x10000;

// What prepareReplacement returns for a target that has other hard links,
// which a new file in its place would leave naming the old one.
constexpr int replacedFileLinked = 0x10001;

// Writes the `size` bytes at `bytes` to a new temporary file in the
// directory of the file at `path` (a link followed to the file it names),
// flushed to the disk, with that file's mode, its extended attributes
// (POSIX ACLs among them), its group and its owner (where the process may
// give them); returns 0, or the error code with nothing left behind (and
// `attribute` naming the extended attribute that the new file could not be
// given). A file the process may not write
// (EACCES, EROFS) or that has other hard links (replacedFileLinked) is
// refused before anything is written.
// Until the replacement is committed or abandoned, SIGINT, SIGTERM and
// SIGHUP remove the temporary file, then end the process as they would.
// One replacement at a time.
int prepareReplacement(const char* path, const char* bytes, size_t size, FileReplacement* replacement);

// Puts the temporary file of `replacement` in its target's place in one
// step, the old file gone; returns 0, or the error code with the target as
// it was and the temporary file removed. On Linux the two are exchanged and
// the old file, then under the temporary name, must still hold `expected`:
// otherwise they are exchanged back, and replacedFileChanged returned (an
// exchange that can't be undone returns its error, the old file left whole
// at `kept`). Where the file system can't exchange, and elsewhere, the old
// file goes as it stands: the caller compares it just before.
int commitReplacement(FileReplacement* replacement, std::string_view expected);

// Removes the temporary file of a replacement not committed.
void abandonReplacement(FileReplacement* replacement);
