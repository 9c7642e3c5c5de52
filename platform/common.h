// What the platforms' sources share beyond platform.h: the bookkeeping of
// a listing.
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

// Files entry `name`, which the listing saw as `kind`: among the textures
// when it is wanted (`systemMatched`: the system's own match has chosen it),
// and among the subdirectories, when they are asked for, when it may be one.
void addListed(const ListingLists& lists, const char* name, EntryKind kind, bool systemMatched);

// Puts the lists in the portable name order, unless the listing keeps the
// system's order (`systemOrder`).
void finishListing(const ListingLists& lists, bool systemOrder);
