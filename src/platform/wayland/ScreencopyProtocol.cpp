// The screencopy interface tables that wayland-scanner generates as C,
// compiled here after their header, as XdgOutputProtocol.cpp does.
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include "wlr-screencopy-unstable-v1-protocol.c"
