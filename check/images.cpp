#include "check/images.h"

#include <string_view>

#include "driver/walk.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

// True when `path` is a regular file, links followed.
bool isRegular(const std::string& path) {
    EntryInfo info;
    int error = 0;
    return inspectEntry(path.c_str(), &info, &error) && info.regular;
}

// True when `name` ends in ".tga", letters compared in either case: the
// images that replacement names name.
bool isImageName(std::string_view name) {
    const std::string_view suffix = ".TGA";
    if (name.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (asciiUpper(name[name.size() - suffix.size() + i]) != suffix[i]) return false;
    }
    return true;
}

}  // namespace

bool findImages(const std::string& directory, Images* images, Findings* findings, Output* out) {
    ScanPlan plan;
    std::string where;
    WalkOptions everything = {.listing = Listing::everything, .recursive = true, .follow = false};
    if (!planScan({directory}, everything, &plan, &where)) {
        reportProblem(out, where, "not enough memory");
        return false;
    }
    size_t next = 0;
    for (size_t i = 0; i <= plan.files.size(); ++i) {
        for (; next < plan.notices.size() && plan.notices[next].before <= i; ++next) {
            reportProblem(out, plan.notices[next].what, plan.notices[next].reason);
            if (plan.notices[next].failure) findings->whole = false;
        }
        if (i == plan.files.size()) break;
        // Only a regular file, or a link that leads to one, is an image.
        EntryKind kind = plan.files[i].kind;
        if (kind == EntryKind::directory || kind == EntryKind::other) continue;
        if (kind == EntryKind::unknown && !isRegular(plannedPath(plan, i))) continue;
        const char* name = plannedName(plan, i);
        if (!isImageName(name)) continue;
        auto at = images->byName.emplace(asciiUpperCased(name),
                                         std::make_pair(directoryPath(plan, plan.files[i].directory), name));
        images->inOrder.push_back(&*at);
    }
    return true;
}
