#pragma once

#include "platform/evdev/EvdevDecoder.h"

struct libevdev;

namespace reprisa::evdev {

// What the decoder needs to know of an opened device: its name, the codes it
// sends, its axes' ranges and its properties.
DeviceTraits traits_of(libevdev* device);

} // namespace reprisa::evdev
