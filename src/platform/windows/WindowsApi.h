#pragma once

// <windows.h> as this folder's files want it: without the rarely used parts,
// and without the min and max macros that would break std::min and std::max.
// Its files are compiled together in one batch, so these must be set before
// any of them includes it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
