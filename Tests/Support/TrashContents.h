#pragma once
// What end-to-end tests check in a Trash folder after a move.

#include <set>
#include <string>

#include "Corvane/Platform/TrashFolder.h"

namespace corvane::testing {

// True when the Trash holds an item moved there from `path`: under its name, or the free name
// "<stem> – <8 characters>[.<extension>]" a move gives when the name is taken.
bool trashHolds(const TrashFolder& trash, const std::string& path);

// The names of the items in the Trash (none when it cannot be listed).
std::set<std::string> trashItemNames(const TrashFolder& trash);

}  // namespace corvane::testing
