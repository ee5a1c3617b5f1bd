#pragma once
// What end-to-end tests check in a Trash folder after a move.

#include <string>

#include "Corvane/Platform/TrashFolder.h"

namespace corvane::testing {

// True when the Trash holds an item moved there from `path`: under its name, or the free name
// "<stem> – <8 characters>[.<extension>]" a move gives when the name is taken.
bool trashHolds(const TrashFolder& trash, const std::string& path);

}  // namespace corvane::testing
