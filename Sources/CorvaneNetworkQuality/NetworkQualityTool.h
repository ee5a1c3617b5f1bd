#pragma once
// The networkQuality stand-in (NetworkQualityTool.cpp): the one tool that needs an HTTP stack
// (libcurl with its TLS libraries), so it is a program of its own beside CorvaneMacTools.

#include "CorvaneMacTools/MacTools.h"

namespace corvane::mactools {

int networkQuality(ToolRun& run);  // networkQuality -c [-C configuration address]

}  // namespace corvane::mactools
