// The walk: which texture files a scan reports, and in what order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/form.h"
#include "platform/platform.h"

// One texture file to report.
struct PlannedFile {
    uint32_t name;       // where its name begins in ScanPlan::names
    uint32_t directory;  // its directory, an index into ScanPlan::directories
    EntryKind kind;      // what the listing saw
};

// A message that the walk leaves for its place in the output.
struct Notice {
    size_t before = 0;  // printed before the file of this index is reported
    std::string what;   // the path it is about
    std::string reason;
    bool failure = false;  // a directory that could not be listed, rather than a warning
    bool missing = false;  // a directory that could not be listed because it is not there
};

// One directory of a scan, kept as its name below its parent, so that a deep
// tree costs no more than the names it holds.
struct PlannedDirectory {
    uint32_t parent;  // an index into ScanPlan::directories; noParent for an operand
    uint32_t name;    // where its name (an operand as typed) begins in ScanPlan::directoryNames
    // The directory listed, once it is: its files are opened in that one
    // alone. unknownIdentity where the system couldn't tell.
    FileIdentity identity;
};

// The parent of an operand.
constexpr uint32_t noParent = UINT32_MAX;

// Every file a scan reports, in order, with the messages of the walk.
struct ScanPlan {
    std::vector<PlannedDirectory> directories;
    std::string directoryNames;  // each followed by its NUL
    std::string names;           // the files' names, each followed by its NUL
    std::vector<PlannedFile> files;
    std::vector<Notice> notices;              // in order
    std::vector<uint32_t> operands;           // the directory index of each operand, in the order given
    FilePaths filePaths = FilePaths::joined;  // how plannedPath names a file
    // When set, held while files and directories are added, for the
    // threads that read them meanwhile.
    std::mutex* growing = nullptr;
};

// How the walk goes.
struct WalkOptions {
    Listing listing;
    bool recursive;          // descend into subdirectories
    bool follow;             // and into links to directories
    bool mip16Hint = false;  // a missing operand that begins with "Y" gets a word on the option -Y
    FilePaths filePaths = FilePaths::joined;  // how messages name a file: see plannedPath
};

// The name of file `i` of `plan`.
inline const char* plannedName(const ScanPlan& plan, size_t i) {
    return plan.names.data() + plan.files[i].name;
}

// The path of entry `name` of `directory`: the tool's one path rule, a
// forward slash between them on every platform, left out after a slash that
// ends `directory` already. An empty `directory` gives "/name".
std::string joinPath(std::string_view directory, std::string_view name);

// `path` spelled plainly, by its letters alone: each run of slashes one
// slash, "." components left out, no slash at its end, "." for what is left
// of a relative path when nothing is. ".." stays, as a link may stand before
// it, and so do two slashes that begin a path, which some systems give a
// meaning of their own.
std::string plainPath(std::string_view path);

// Extends the directory path `path` in place to its entry `name`, as joinPath joins them.
void extendPath(std::string* path, std::string_view name);

// Directory `index` as the lines name it: the operand as typed, joined
// with the names below it.
std::string directoryPath(const ScanPlan& plan, uint32_t index);

// The path that messages name file `i` of `plan` by: its directory and its
// name, as the plan's filePaths puts them together.
std::string plannedPath(const ScanPlan& plan, size_t i);

// The path that messages name the file `name` of `directory` by, as
// `filePaths` puts them together: plannedPath's rule.
std::string filePath(std::string_view directory, std::string_view name, FilePaths filePaths);

// The plan's lock, held while it lasts, when threads read the plan as it
// grows (its `growing` set); else nothing is held.
std::unique_lock<std::mutex> holdPlan(const ScanPlan& plan);

// The first of the plan's notices that comes before file `file` or later:
// those before it come before files before `file`.
size_t firstNoticeFrom(const ScanPlan& plan, size_t file);

// The path of the directory last asked for, kept while files of one directory follow each other.
struct DirectoryCache {
    uint32_t index = noParent;
    std::string path;
};

// directoryPath of `index`, built only when it differs from the last one asked of `cache`.
const std::string& cachedDirectory(const ScanPlan& plan, uint32_t index, DirectoryCache* cache);

// A directory that a walk has still to list.
struct PendingDirectory {
    uint32_t index;         // into ScanPlan::directories
    FileIdentity identity;  // what its parent's listing saw under its name
};

// What a step of a walk beside threads that read ran short of.
enum class ShortOf {
    nothing,
    descriptors,
    memory,  // inside the system's listing, or the walk's own
};

// A walk under way.
struct Walk {
    WalkOptions options;
    const std::vector<std::string>* operands;
    size_t nextOperand;                     // the first operand not yet listed
    std::vector<PendingDirectory> pending;  // the next to list last
    // The directories listed, by device and node, for a walk that may meet one twice.
    std::map<std::pair<uint64_t, uint64_t>, uint32_t> seen;
    ShortOf shortOf = ShortOf::nothing;  // what the step under way found none of, beside threads
};

// Starts `walk` on `operands`, which outlive it, into `plan`, emptied first.
void startWalk(const std::vector<std::string>& operands, const WalkOptions& options, Walk* walk,
               ScanPlan* plan);

// What one step of a walk did.
enum class WalkStep {
    listed,    // one more directory is in the plan, or noted in it
    finished,  // nothing was left to list
    // Memory ran out: in the walk's own, or, while threads read beside the
    // walk (the plan's `growing` set), in the system's listing too.
    noMemory,
    // Descriptors ran out while threads read beside the walk (the plan's
    // `growing` set): the step is undone, to be taken again once they are let go.
    noDescriptors,
};

// Lists one more step of a plan, a directory say, as walkOn does: a step
// that ran out of memory is undone, and may be taken again.
using ListMore = std::function<WalkStep()>;

// Lists the next directory of `walk` into `plan`, as planScan does. When
// memory runs out, `where` is set to the directory and the step is undone
// whole, walk and plan as they were, so that it may be tried again. With
// the plan's `growing` set, what it adds to the plan it adds under that lock.
WalkStep walkOn(Walk* walk, ScanPlan* plan, std::string* where);

// The message that the directory at `path` is no longer the one listed,
// worded as the walk words a subdirectory replaced, for its place before
// file `before`, after the walk's messages for that place.
Notice replacedNotice(std::string_view path, size_t before);

// Plans the scan of `operands` in order: within a directory its files
// first, then, when recursive, its subdirectories, each depth-first. The
// walk holds no directory open while it descends, so neither the stack nor
// the limit on open files bounds the depth; with links followed, a
// directory met again is noted and not walked twice. A subdirectory is
// walked only while it is the one its parent's listing saw: one replaced
// since (by a link, or by another directory) is noted as a failure. False
// when memory ran out, with `where` set to the directory the walk was in.
bool planScan(const std::vector<std::string>& operands, const WalkOptions& options, ScanPlan* plan,
              std::string* where);
