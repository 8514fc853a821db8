// The one setting that only AppKit gives; built on a Mac only.
#include "platform/macos/Quartz.h"

#import <AppKit/AppKit.h>

namespace reprisa::mac {

double double_click_interval_seconds() {
    return [NSEvent doubleClickInterval];
}

} // namespace reprisa::mac
