#include "driver/walk.h"

#include <cerrno>
#include <map>
#include <new>
#include <utility>

std::string entryPath(const std::string& directory, const char* name) {
    std::string path;
    path.reserve(directory.size() + 1 + std::strlen(name));
    return path.append(directory).append("/").append(name);
}

namespace {

// Lists `path` into the plan and queues its subdirectories on `pending`, the
// first to walk last. `seen` holds the directories walked, for a walk that
// may meet one twice.
void walkDirectory(const std::string& path, bool operand, const WalkOptions& options, ScanPlan* plan,
                   std::vector<std::string>* pending, std::map<std::pair<uint64_t, uint64_t>, size_t>* seen) {
    if (options.recursive) {
        EntryInfo info;
        int error = 0;
        if (inspectEntry(path.c_str(), &info, &error)) {
            auto found = seen->emplace(std::make_pair(info.device, info.identity), plan->directories.size());
            if (!found.second) {
                plan->notices.push_back(
                    {plan->files.size(), path,
                     "warning: directory already scanned as " + plan->directories[found.first->second],
                     false});
                return;
            }
        } else if (!operand && error == ENOENT) {
            return;  // gone since its parent was listed
        }
    }
    NameList textures;
    NameList subdirectories;
    std::string reason;
    if (!listDirectory(path.c_str(), options.listing, &textures,
                       options.recursive ? &subdirectories : nullptr, &reason)) {
        if (operand && options.hintMip16 && !path.empty() && path[0] == 'Y' &&
            reason == describeError(ENOENT))
            reason += " (the 16-wide level is the option -Y)";
        plan->notices.push_back({plan->files.size(), path, reason, true});
        if (options.recursive) plan->directories.push_back(path);  // keeps `seen` pointing right
        return;
    }
    uint32_t directory = uint32_t(plan->directories.size());
    plan->directories.push_back(path);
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
        // Below an operand typed with a closing slash, no second one.
        std::string child = !path.empty() && path.back() == '/' ? path + nameAt(subdirectories, i)
                                                                : entryPath(path, nameAt(subdirectories, i));
        if (subdirectories.entries[i].kind != EntryKind::directory) {
            // A link, or a file system that doesn't say: ask the entry.
            EntryInfo info;
            int error = 0;
            if (!inspectEntry(child.c_str(), &info, &error) || !info.directory) continue;
            if (info.link && !options.follow) continue;
        }
        pending->push_back(std::move(child));
    }
}

}  // namespace

bool planScan(const std::vector<std::string>& operands, const WalkOptions& options, ScanPlan* plan,
              std::string* where) {
    *plan = {};
    std::map<std::pair<uint64_t, uint64_t>, size_t> seen;
    std::vector<std::string> pending;
    for (const std::string& operand : operands) {
        *where = operand;
        try {
            walkDirectory(operand, true, options, plan, &pending, &seen);
            while (!pending.empty()) {
                *where = pending.back();
                std::string next = std::move(pending.back());
                pending.pop_back();
                walkDirectory(next, false, options, plan, &pending, &seen);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}
