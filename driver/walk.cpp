#include "driver/walk.h"

#include "driver/reason.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <new>
#include <utility>

void extendPath(std::string* path, std::string_view name) {
    if (path->empty() || path->back() != '/') path->push_back('/');
    path->append(name);
}

std::string joinPath(std::string_view directory, std::string_view name) {
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path.assign(directory);
    extendPath(&path, name);
    return path;
}

std::string plainPath(std::string_view path) {
    std::string plain;
    size_t at = path.find_first_not_of('/');
    if (at == std::string_view::npos) at = path.size();
    plain.assign(at == 2 ? "//" : at != 0 ? "/" : "");
    const size_t begin = plain.size();
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part != ".") {
            if (plain.size() > begin) plain.push_back('/');
            plain.append(part);
        }
        at = end + 1;
    }
    if (plain.empty()) plain = ".";
    return plain;
}

std::string directoryPath(const ScanPlan& plan, uint32_t index) {
    std::vector<const char*> parts;
    for (uint32_t at = index; at != noParent; at = plan.directories[at].parent)
        parts.push_back(plan.directoryNames.data() + plan.directories[at].name);
    std::string path = parts.back();
    for (size_t i = parts.size() - 1; i-- > 0;) extendPath(&path, parts[i]);
    return path;
}

std::string filePath(std::string_view directory, std::string_view name, FilePaths filePaths) {
    if (filePaths != FilePaths::slashAdded) return joinPath(directory, name);
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path.append(directory).append("/").append(name);
    return path;
}

std::string plannedPath(const ScanPlan& plan, size_t i) {
    return filePath(directoryPath(plan, plan.files[i].directory), plannedName(plan, i), plan.filePaths);
}

std::unique_lock<std::mutex> holdPlan(const ScanPlan& plan) {
    return plan.growing != nullptr ? std::unique_lock<std::mutex>(*plan.growing)
                                   : std::unique_lock<std::mutex>();
}

size_t firstNoticeFrom(const ScanPlan& plan, size_t file) {
    auto first = std::partition_point(plan.notices.begin(), plan.notices.end(),
                                      [&](const Notice& notice) { return notice.before < file; });
    return size_t(first - plan.notices.begin());
}

const std::string& cachedDirectory(const ScanPlan& plan, uint32_t index, DirectoryCache* cache) {
    if (cache->index != index) {
        cache->path = directoryPath(plan, index);
        cache->index = index;
    }
    return cache->path;
}

namespace {

// Adds a directory named `name` below `parent` to the plan and returns its index.
uint32_t addDirectory(ScanPlan* plan, uint32_t parent, const char* name) {
    std::unique_lock<std::mutex> hold = holdPlan(*plan);
    plan->directories.push_back(
        {.parent = parent, .name = uint32_t(plan->directoryNames.size()), .identity = unknownIdentity});
    plan->directoryNames.append(name, std::strlen(name) + 1);
    return uint32_t(plan->directories.size() - 1);
}

// Leaves `notice` for its place in the output: before the files listed next.
void addNotice(ScanPlan* plan, Notice notice) {
    notice.before = plan->files.size();
    std::unique_lock<std::mutex> hold = holdPlan(*plan);
    plan->notices.push_back(std::move(notice));
}

// Takes the listing's `textures` of directory `directory`, which is
// `identity`, into the plan.
void addFiles(ScanPlan* plan, uint32_t directory, const FileIdentity& identity, NameList* textures) {
    // The names are taken over whole, in place.
    std::unique_lock<std::mutex> hold = holdPlan(*plan);
    plan->directories[directory].identity = identity;
    uint32_t base = uint32_t(plan->names.size());
    if (base == 0) {
        plan->names = std::move(textures->bytes);
    } else {
        plan->names += textures->bytes;
    }
    for (const NameList::Entry& entry : textures->entries)
        plan->files.push_back({.name = base + entry.start, .directory = directory, .kind = entry.kind});
}

// Where a directory that can't be listed was met.
enum class MetAs {
    operand,       // named on the command line
    subdirectory,  // listed in its parent
};

// Leaves the message that directory `path`, met as `met`, can't be listed, for `error`.
void addFailure(ScanPlan* plan, const std::string& path, int error, MetAs met, const WalkOptions& options) {
    bool missing = met == MetAs::operand && error == ENOENT;
    std::string reason = errorReason(error);
    if (missing && options.mip16Hint && !path.empty() && path[0] == 'Y')
        reason += " (the 16-wide level is the option -Y)";
    addNotice(plan, {.what = path, .reason = std::move(reason), .failure = true, .missing = missing});
}

// True, the step marked to be taken again, when `error` says that
// descriptors or memory ran short while threads read beside the walk: they
// hold some, and what -j 1 meets is met once they are let go.
bool shortBesideThreads(Walk* walk, const ScanPlan& plan, int error) {
    if (plan.growing == nullptr) return false;
    if (error == EMFILE || error == ENFILE) {
        walk->shortOf = ShortOf::descriptors;
    } else if (error == ENOMEM) {
        walk->shortOf = ShortOf::memory;
    } else {
        return false;
    }
    return true;
}

// Lists directory `directory`, an operand, into the plan, subdirectories left alone.
void listFlat(Walk* walk, uint32_t directory, ScanPlan* plan) {
    const WalkOptions& options = walk->options;
    const std::string path = directoryPath(*plan, directory);
    NameList textures;
    FileIdentity identity;
    int error = listDirectory(path.c_str(), options.listing, &textures, nullptr, &identity);
    if (error != 0 && shortBesideThreads(walk, *plan, error)) return;
    if (error != 0) return addFailure(plan, path, error, MetAs::operand, options);
    addFiles(plan, directory, identity, &textures);
}

// The reason given for a subdirectory that is no longer what its parent's listing saw.
const char* const replaced = "replaced since its parent was listed; not scanned";

// Lists the open `directory`, directory `index` at `path`, which is
// `identity`, into the plan, and queues its subdirectories on `walk`, each
// with the identity its entry has there.
void listOpened(Walk* walk, DirectoryHandle* directory, uint32_t index, const FileIdentity& identity,
                const std::string& path, ScanPlan* plan) {
    NameList textures;
    NameList subdirectories;
    int error = listOpenDirectory(directory, walk->options.listing, &textures, &subdirectories);
    if (error != 0 && shortBesideThreads(walk, *plan, error)) return;
    if (error != 0) return addFailure(plan, path, error, MetAs::subdirectory, walk->options);
    addFiles(plan, index, identity, &textures);
    // Each subdirectory's identity is asked of this directory while it is
    // open, so that it is that of the entry listed; a link is walked into
    // only when links are followed. The first is queued last, to be walked first.
    for (size_t i = subdirectories.entries.size(); i-- > 0;) {
        const char* name = nameAt(subdirectories, i);
        EntryInfo info;
        int error = 0;
        if (!inspectEntryIn(*directory, name, &info, &error)) {
            if (shortBesideThreads(walk, *plan, error)) return;
            // Gone since the listing, or a link that leads nowhere, is passed
            // over; a name the system can't open is said.
            if (unopenableName(error))
                addFailure(plan, joinPath(path, name), error, MetAs::subdirectory, walk->options);
            continue;
        }
        if (!info.directory) continue;
        if (info.link && !walk->options.follow) continue;
        walk->pending.push_back({.index = addDirectory(plan, index, name), .identity = info.identity});
    }
}

// Lists directory `pending` into the plan, as listOpened, if it is still
// what its parent's listing saw.
void listTree(Walk* walk, const PendingDirectory& pending, ScanPlan* plan) {
    const WalkOptions& options = walk->options;
    const bool operand = plan->directories[pending.index].parent == noParent;
    const std::string path = directoryPath(*plan, pending.index);
    // Opened afresh by its path, and listed only when it is the directory
    // that its parent's listing saw: a directory swapped since for a link,
    // or for another directory, is not walked into.
    DirectoryHandle directory;
    FileIdentity opened;
    const Links links = operand || options.follow ? Links::followed : Links::notFollowed;
    int error = openDirectory(path.c_str(), links, &directory, &opened);
    if (error != 0 && shortBesideThreads(walk, *plan, error)) return;
    if (error != 0 && !operand) {
        if (error == ENOENT) return;  // gone since its parent was listed
        if (error == ENOTDIR || error == ELOOP)
            return addNotice(plan, {.what = path, .reason = replaced, .failure = true});
    }
    if (error != 0)
        return addFailure(plan, path, error, operand ? MetAs::operand : MetAs::subdirectory, options);
    try {
        if (!operand && !sameFile(opened, pending.identity)) {
            addNotice(plan, {.what = path, .reason = replaced, .failure = true});
        } else {
            auto found = walk->seen.emplace(std::make_pair(opened.device, opened.node), pending.index);
            if (found.second) {
                listOpened(walk, &directory, pending.index, opened, path, plan);
            } else {
                addNotice(plan, {.what = path,
                                 .reason = "warning: directory already scanned as " +
                                           directoryPath(*plan, found.first->second)});
            }
        }
    } catch (const std::bad_alloc&) {
        closeDirectory(&directory);
        throw;
    }
    closeDirectory(&directory);
}

// How large a walk and its plan were before a step, so that a step that
// ran out of memory can be undone whole.
struct WalkMark {
    size_t nextOperand, pending, directories, directoryNames, names, files, notices, operands;
};

WalkMark markOf(const Walk& walk, const ScanPlan& plan) {
    return {.nextOperand = walk.nextOperand,
            .pending = walk.pending.size(),
            .directories = plan.directories.size(),
            .directoryNames = plan.directoryNames.size(),
            .names = plan.names.size(),
            .files = plan.files.size(),
            .notices = plan.notices.size(),
            .operands = plan.operands.size()};
}

// Undoes what the step since `mark` did: `taken`, popped off the pending
// directories when it was not an operand, goes back, and directory
// `current` is forgotten as seen. Nothing here allocates.
void undoStep(Walk* walk, ScanPlan* plan, const WalkMark& mark, const PendingDirectory* taken,
              uint32_t current) {
    std::unique_lock<std::mutex> hold = holdPlan(*plan);
    walk->nextOperand = mark.nextOperand;
    if (taken != nullptr) {
        walk->pending.resize(mark.pending - 1);
        walk->pending.push_back(*taken);  // within the capacity it had
    } else {
        walk->pending.resize(mark.pending);
    }
    for (auto at = walk->seen.begin(); at != walk->seen.end();)
        at = at->second == current ? walk->seen.erase(at) : std::next(at);
    plan->directories.resize(mark.directories);
    plan->directoryNames.resize(mark.directoryNames);
    plan->names.resize(mark.names);
    plan->files.resize(mark.files);
    plan->notices.resize(mark.notices);
    plan->operands.resize(mark.operands);
}

}  // namespace

Notice replacedNotice(std::string_view path, size_t before) {
    return {.before = before, .what = std::string(path), .reason = replaced, .failure = true};
}

void startWalk(const std::vector<std::string>& operands, const WalkOptions& options, Walk* walk,
               ScanPlan* plan) {
    *plan = {};
    plan->filePaths = options.filePaths;
    *walk = {};
    walk->options = options;
    walk->operands = &operands;
}

WalkStep walkOn(Walk* walk, ScanPlan* plan, std::string* where) {
    const std::vector<std::string>& operands = *walk->operands;
    if (walk->pending.empty() && walk->nextOperand == operands.size()) return WalkStep::finished;
    const WalkMark mark = markOf(*walk, *plan);
    const bool operand = walk->pending.empty();
    PendingDirectory next =
        operand ? PendingDirectory{.index = noParent, .identity = unknownIdentity} : walk->pending.back();
    uint32_t current = next.index;  // the directory being walked, once it is in the plan
    try {
        if (operand) {
            const char* name = operands[walk->nextOperand++].c_str();
            current = addDirectory(plan, noParent, name);
            plan->operands.push_back(current);
            if (walk->options.recursive) {
                listTree(walk, {.index = current, .identity = unknownIdentity}, plan);
            } else {
                listFlat(walk, current, plan);
            }
        } else {
            walk->pending.pop_back();
            listTree(walk, next, plan);
        }
    } catch (const std::bad_alloc&) {
        walk->shortOf = ShortOf::memory;
    }
    if (walk->shortOf == ShortOf::nothing) return WalkStep::listed;
    const bool memory = walk->shortOf == ShortOf::memory;
    walk->shortOf = ShortOf::nothing;
    // Named only now, since naming it costs memory too.
    try {
        if (memory) *where = current != noParent ? directoryPath(*plan, current) : operands[mark.nextOperand];
    } catch (const std::bad_alloc&) {
        where->clear();
    }
    undoStep(walk, plan, mark, operand ? nullptr : &next, current);
    return memory ? WalkStep::noMemory : WalkStep::noDescriptors;
}

bool planScan(const std::vector<std::string>& operands, const WalkOptions& options, ScanPlan* plan,
              std::string* where) {
    Walk walk;
    startWalk(operands, options, &walk, plan);
    for (;;) {
        WalkStep step = walkOn(&walk, plan, where);
        if (step != WalkStep::listed) return step == WalkStep::finished;
    }
}
