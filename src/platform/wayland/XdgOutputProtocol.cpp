// The xdg-output interface tables that wayland-scanner generates as C, compiled
// here after their header, which gives them external linkage in C++ too.
#include "xdg-output-unstable-v1-client-protocol.h"

#include "xdg-output-unstable-v1-protocol.c"
