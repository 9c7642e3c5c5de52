// What the platforms' sources share beyond platform.h: the bookkeeping of
// a listing, and the stem of a temporary file's name.
#pragma once

#include <string>

#include "platform/platform.h"

// The lists that one listing fills.
struct ListingLists {
    Listing listing;
    NameList* textures;
    NameList* subdirectories;  // null when subdirectories are not asked for
};

// Empties the lists of `lists` for a new listing.
void startListing(const ListingLists& lists);

// Whose rule chose a listing's entries, or set their order.
enum class ChosenBy {
    portableRules,  // endsInBmp and comesBefore
    system,         // the system's own match, in the order it delivers
};

// Files entry `name`, which the listing saw as `kind`: among the textures
// when it is wanted (by the system's match, when `match` is its, else by
// the portable one), and among the subdirectories, when they are asked for,
// when it may be one.
void addListed(const ListingLists& lists, const char* name, EntryKind kind, ChosenBy match);

// Puts the lists in the portable name order, unless `order` is the system's.
void finishListing(const ListingLists& lists, ChosenBy order);

// The path a temporary file beside the file `target` is named from: `target`
// with its last part cut to at most 200 bytes, at the start of a UTF-8
// character, so that the name with a suffix of some 20 characters is still
// one that every file system takes (255 bytes, or UTF-16 units).
std::string temporaryStem(const std::string& target);
