// The parts of the seam shared by every platform: the "*.bmp" match, the
// name order and the bookkeeping of a listing.
#include <algorithm>

#include "platform/common.h"

namespace {

// Works on unsigned bytes so that those from 0x80 up sort after ASCII, where a signed char would
// put them first as negative.
unsigned char upper(unsigned char c) {
    return static_cast<unsigned char>(asciiUpper(char(c)));
}

}  // namespace

bool endsInBmp(const char* name) {
    static const char extension[] = ".BMP";
    size_t length = std::strlen(name);
    // Keeps `tail` from starting before the name; ".bmp" alone, just four bytes long, still
    // matches.
    if (length < 4) return false;
    const char* tail = name + length - 4;
    for (size_t i = 0; i < 4; ++i) {
        if (upper(static_cast<unsigned char>(tail[i])) != extension[i]) return false;
    }
    return true;
}

bool comesBefore(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    size_t i = 0;
    while (x[i] != 0 && upper(x[i]) == upper(y[i])) ++i;
    // The loop stopped at a difference or at the end of both names; NUL is the lowest byte, so
    // "ab" comes before "ABC".
    if (upper(x[i]) != upper(y[i])) return upper(x[i]) < upper(y[i]);
    return std::strcmp(a, b) < 0;
}

void sortNames(NameList* names) {
    // Sorted on the first eight bytes upper-cased, as one number, and only
    // names that share those compared whole: the same order, in fewer steps.
    struct Keyed {
        uint64_t key;
        NameList::Entry entry;
    };
    const char* bytes = names->bytes.data();
    std::vector<Keyed> keyed;
    keyed.reserve(names->entries.size());
    for (const NameList::Entry& entry : names->entries) {
        // The first byte lands highest and a short name is filled up with zeros, so that the
        // numbers order as the names do: "ab" gives 0x4142000000000000.
        uint64_t key = 0;
        const unsigned char* name = reinterpret_cast<const unsigned char*>(bytes + entry.start);
        for (int i = 0, ended = 0; i < 8; ++i) {
            // Past its NUL the bytes belong to the next name or may lie outside the buffer, so the
            // name is not read again once `ended` is set.
            ended = ended || name[i] == 0;
            key = key << 8 | (ended ? 0 : upper(name[i]));
        }
        keyed.push_back({key, entry});
    }
    std::sort(keyed.begin(), keyed.end(), [bytes](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        return comesBefore(bytes + a.entry.start, bytes + b.entry.start);
    });
    // Only the entries move; the name bytes stay put, so each `start` still holds.
    for (size_t i = 0; i < keyed.size(); ++i) names->entries[i] = keyed[i].entry;
}

void startListing(const ListingLists& lists) {
    *lists.textures = {};
    if (lists.subdirectories != nullptr) *lists.subdirectories = {};
}

void addListed(const ListingLists& lists, const char* name, EntryKind kind, ChosenBy match) {
    bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    bool wanted = lists.listing == Listing::everything ? !dots : match == ChosenBy::system || endsInBmp(name);
    if (wanted) addName(lists.textures, name, kind);
    // An entry can enter both lists: a link named "x.bmp" is listed as unknown, and may lead to a
    // file or to a directory.
    if (lists.subdirectories != nullptr && !dots &&
        (kind == EntryKind::directory || kind == EntryKind::unknown))
        addName(lists.subdirectories, name, kind);
}

void finishListing(const ListingLists& lists, ChosenBy order) {
    if (order == ChosenBy::system) return;
    sortNames(lists.textures);
    if (lists.subdirectories != nullptr) sortNames(lists.subdirectories);
}

std::string temporaryStem(const std::string& target) {
    const size_t most = 200;
    size_t part = target.find_last_of("/\\");
    part = part == std::string::npos ? 0 : part + 1;
    if (target.size() - part <= most) return target;
    // The first byte cut off tells whether the cut splits a character: with a two-byte one at
    // bytes 199 and 200 of the last part, `end` steps back once and 199 bytes stay.
    size_t end = part + most;
    // A UTF-8 character's later bytes are 10xxxxxx.
    while (end > part && (static_cast<unsigned char>(target[end]) & 0xC0) == 0x80) --end;
    return target.substr(0, end);
}
