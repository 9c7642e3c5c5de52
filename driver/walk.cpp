#include "driver/walk.h"

#include "driver/output.h"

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

std::string directoryPath(const ScanPlan& plan, uint32_t index) {
    std::vector<const char*> parts;
    for (uint32_t at = index; at != noParent; at = plan.directories[at].parent)
        parts.push_back(plan.directoryNames.data() + plan.directories[at].name);
    std::string path = parts.back();
    for (size_t i = parts.size() - 1; i-- > 0;) extendPath(&path, parts[i]);
    return path;
}

std::string plannedPath(const ScanPlan& plan, size_t i) {
    std::string directory = directoryPath(plan, plan.files[i].directory);
    // 1.0 named a file "<directory>/<name>", a second slash after one that
    // closes the operand included; its form keeps those bytes.
    if (plan.oneZeroPaths) return directory + "/" + plannedName(plan, i);
    return joinPath(directory, plannedName(plan, i));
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
    plan->directories.push_back({parent, uint32_t(plan->directoryNames.size())});
    plan->directoryNames.append(name, std::strlen(name) + 1);
    return uint32_t(plan->directories.size() - 1);
}

// Lists directory `directory` into the plan and queues its subdirectories
// on `pending`, the first to walk last. `seen` holds the directories walked,
// for a walk that may meet one twice.
void walkDirectory(uint32_t directory, bool operand, const WalkOptions& options, ScanPlan* plan,
                   std::vector<uint32_t>* pending, std::map<std::pair<uint64_t, uint64_t>, uint32_t>* seen) {
    const std::string path = directoryPath(*plan, directory);
    if (options.recursive) {
        EntryInfo info;
        int error = 0;
        if (inspectEntry(path.c_str(), &info, &error)) {
            auto found = seen->emplace(std::make_pair(info.device, info.identity), directory);
            if (!found.second) {
                plan->notices.push_back(
                    {plan->files.size(), path,
                     "warning: directory already scanned as " + directoryPath(*plan, found.first->second),
                     false, false});
                return;
            }
        } else if (!operand && error == ENOENT) {
            return;  // gone since its parent was listed
        }
    }
    NameList textures;
    NameList subdirectories;
    int error = listDirectory(path.c_str(), options.listing, &textures,
                              options.recursive ? &subdirectories : nullptr);
    if (error != 0) {
        bool missing = error == ENOENT;
        std::string reason = errorReason(error);
        if (operand && options.hintMip16 && !path.empty() && path[0] == 'Y' && missing)
            reason += " (the 16-wide level is the option -Y)";
        plan->notices.push_back({plan->files.size(), path, reason, true, missing});
        return;
    }
    // The listing's names are taken over whole, in place.
    uint32_t base = uint32_t(plan->names.size());
    if (base == 0) {
        plan->names = std::move(textures.bytes);
    } else {
        plan->names += textures.bytes;
    }
    for (const NameList::Entry& entry : textures.entries)
        plan->files.push_back({base + entry.start, directory, entry.kind});
    for (size_t i = subdirectories.entries.size(); i-- > 0;) {
        const char* name = nameAt(subdirectories, i);
        if (subdirectories.entries[i].kind != EntryKind::directory) {
            // A link, or a file system that doesn't say: ask the entry.
            EntryInfo info;
            int error = 0;
            std::string child = joinPath(path, name);
            if (!inspectEntry(child.c_str(), &info, &error) || !info.directory) continue;
            if (info.link && !options.follow) continue;
        }
        pending->push_back(addDirectory(plan, directory, name));
    }
}

}  // namespace

bool planScan(const std::vector<std::string>& operands, const WalkOptions& options, ScanPlan* plan,
              std::string* where) {
    *plan = {};
    plan->oneZeroPaths = options.oneZeroPaths;
    std::map<std::pair<uint64_t, uint64_t>, uint32_t> seen;
    std::vector<uint32_t> pending;
    for (const std::string& operand : operands) {
        uint32_t current = noParent;  // the directory being walked, below the operand
        try {
            plan->operands.push_back(addDirectory(plan, noParent, operand.c_str()));
            walkDirectory(plan->operands.back(), true, options, plan, &pending, &seen);
            while (!pending.empty()) {
                current = pending.back();
                pending.pop_back();
                walkDirectory(current, false, options, plan, &pending, &seen);
            }
        } catch (const std::bad_alloc&) {
            // Named only now, since naming it costs memory too.
            *where = operand;
            if (current != noParent) *where = directoryPath(*plan, current);
            return false;
        }
    }
    return true;
}
