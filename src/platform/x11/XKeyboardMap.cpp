// The synthesiser's copy of the keyboard and modifier maps, and the spare key
// codes it lends to characters that the map lacks.
#include "platform/x11/XTestSynthesizer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace reprisa {

const XTestSynthesizer::KeySym* XTestSynthesizer::row(KeyCode code) const {
    return &map_[static_cast<std::size_t>(code - min_code_) * per_code_];
}

XTestSynthesizer::KeySym* XTestSynthesizer::row(KeyCode code) {
    return &map_[static_cast<std::size_t>(code - min_code_) * per_code_];
}

void XTestSynthesizer::read_keyboard_map(int first, int count) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), count, &per);
    if (syms == nullptr) {
        return;
    }
    if (map_.empty() || per != per_code_) {
        // First read, or the map's width changed: take the whole map.
        if (first != min_code_ || count != max_code_ - min_code_ + 1) {
            XFree(syms);
            map_.clear();
            read_keyboard_map(min_code_, max_code_ - min_code_ + 1);
            return;
        }
        per_code_ = per;
        map_.assign(static_cast<std::size_t>(count) * per, NoSymbol);
    }
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        const auto code = static_cast<KeyCode>(first + i);
        const KeySym* fresh = syms + static_cast<std::size_t>(i) * per;
        KeySym* stored = row(code);
        const bool empty = std::all_of(fresh, fresh + per, [](KeySym s) { return s == NoSymbol; });
        auto spare = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.code == code; });
        if (spare != spares_.end()) {
            // Our own binding reads back with the keysym on both levels (the
            // server may repeat it for the second group).
            const bool ours = spare->keysym == 0 ? empty : (fresh[0] == spare->keysym && fresh[1] == spare->keysym);
            if (!ours && !empty) {
                spares_.erase(spare);
                changed = true;
            } else if (!ours) {
                spare->keysym = 0;
            }
        } else if (empty) {
            spares_.push_back({code});
            changed = true;
        }
        if (!std::equal(fresh, fresh + per, stored)) {
            std::copy(fresh, fresh + per, stored);
            // Spare codes stay out of places_, so their rows do not count.
            changed = changed || !is_spare(code);
        }
    }
    XFree(syms);
    if (changed) {
        rebuild_places();
    }
}

void XTestSynthesizer::rebuild_places() {
    places_.clear();
    // Index-major, lowest code first, as XKeysymToKeycode searches: a keysym
    // that some key gives without Shift is pressed without Shift.
    for (int index = 0; index < std::min(per_code_, 2); ++index) {
        for (int code = min_code_; code <= max_code_; ++code) {
            const auto c = static_cast<KeyCode>(code);
            if (is_spare(c)) {
                continue;
            }
            const KeySym keysym = row(c)[index];
            if (keysym != NoSymbol) {
                places_.try_emplace(keysym, Place{c, index});
            }
        }
    }
}

void XTestSynthesizer::read_modifier_map() {
    XModifierKeymap* modmap = XGetModifierMapping(display_);
    if (modmap == nullptr) {
        return;
    }
    std::fill(modifier_of_code_.begin(), modifier_of_code_.end(), 0);
    shift_code_ = 0;
    numlock_mask_ = 0;
    for (int mod = 0; mod < 8; ++mod) {
        for (int k = 0; k < modmap->max_keypermod; ++k) {
            const KeyCode code = modmap->modifiermap[mod * modmap->max_keypermod + k];
            if (code == 0) {
                continue;
            }
            modifier_of_code_[code] |= 1u << mod;
            if (mod == ShiftMapIndex && shift_code_ == 0) {
                shift_code_ = code;
            }
            if (code >= min_code_ && code <= max_code_ && row(code)[0] == XK_Num_Lock) {
                numlock_mask_ |= 1u << mod;
            }
        }
    }
    XFreeModifiermap(modmap);
}

// The server tells every client of map changes, ours included. Only the codes
// named are read again, and a spare code that still carries our binding
// changes nothing.
void XTestSynthesizer::process_pending_events() {
    const auto mark = [this](int first, int count) {
        if (count <= 0) {
            return;
        }
        dirty_first_ = dirty_first_ < 0 ? first : std::min(dirty_first_, first);
        dirty_last_ = std::max(dirty_last_, first + count - 1);
    };
    while (XEventsQueued(display_, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request == MappingKeyboard) {
                mark(event.xmapping.first_keycode, event.xmapping.count);
            } else if (event.xmapping.request == MappingModifier) {
                modifiers_dirty_ = true;
            }
        } else if (event.type == xkb_event_) {
            const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
            if (xkb.any.xkb_type == XkbMapNotify) {
                if (xkb.map.changed & XkbKeySymsMask) {
                    mark(xkb.map.first_key_sym, xkb.map.num_key_syms);
                }
                if (xkb.map.changed & XkbModifierMapMask) {
                    modifiers_dirty_ = true;
                }
            } else if (xkb.any.xkb_type == XkbNewKeyboardNotify) {
                mark(min_code_, max_code_ - min_code_ + 1);
                modifiers_dirty_ = true;
            }
        }
    }
    if (dirty_first_ >= 0) {
        const int first = std::max(dirty_first_, min_code_);
        const int last = std::min(dirty_last_, max_code_);
        dirty_first_ = dirty_last_ = -1;
        if (first <= last) {
            read_keyboard_map(first, last - first + 1);
        }
    }
    if (modifiers_dirty_) {
        modifiers_dirty_ = false;
        read_modifier_map();
    }
}

bool XTestSynthesizer::is_spare(KeyCode code) const {
    return std::any_of(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.code == code; });
}

const XTestSynthesizer::Place* XTestSynthesizer::place_of(KeySym keysym) const {
    const auto it = places_.find(keysym);
    return it == places_.end() ? nullptr : &it->second;
}

XTestSynthesizer::Spare* XTestSynthesizer::spare_bound_to(KeySym keysym) {
    const auto it = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.keysym == keysym; });
    return it == spares_.end() ? nullptr : &*it;
}

void XTestSynthesizer::use_spare(Spare& spare) {
    spare.last_use = ++use_clock_;
    spare.unsent = true;
    spares_unsent_ = true;
}

void XTestSynthesizer::wait_out_grace(const Spare& spare) {
    if (spare.unsent) {
        flush();
    }
    std::this_thread::sleep_until(spare.sent + kSpareGrace);
}

XTestSynthesizer::KeyCode XTestSynthesizer::bind_spare(KeySym keysym) {
    if (Spare* spare = spare_bound_to(keysym)) {
        use_spare(*spare);
        return spare->code;
    }
    // Unbound codes (last use 0) first, then the least recently used: the
    // bindings rotate over every spare code.
    Spare* oldest = nullptr;
    for (Spare& spare : spares_) {
        if (!pressed_keys_.test(spare.code) && (oldest == nullptr || spare.last_use < oldest->last_use)) {
            oldest = &spare;
        }
    }
    if (oldest == nullptr) {
        return 0;
    }
    if (oldest->keysym != 0) {
        wait_out_grace(*oldest);
    }
    // Both levels, so that a held Shift does not change what the key gives.
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_, oldest->code, 2, syms, 1);
    xlib_pending_ = true;
    KeySym* stored = row(oldest->code);
    std::fill(stored, stored + per_code_, NoSymbol);
    std::copy(syms, syms + std::min(per_code_, 2), stored);
    oldest->keysym = keysym;
    use_spare(*oldest);
    return oldest->code;
}

void XTestSynthesizer::unbind_spares() {
    for (Spare& spare : spares_) {
        if (spare.keysym == 0) {
            continue;
        }
        wait_out_grace(spare);
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display_, spare.code, 1, &none, 1);
        xlib_pending_ = true;
        KeySym* stored = row(spare.code);
        std::fill(stored, stored + per_code_, NoSymbol);
        spare.keysym = 0;
        spare.last_use = 0;
        spare.unsent = false;
    }
}

XTestSynthesizer::Mods XTestSynthesizer::query_mods() {
    Mods mods;
    if (has_xkb_) {
        XkbStateRec state;
        if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) {
            mods.effective = state.mods;
            mods.locked = state.locked_mods;
            return mods;
        }
    }
    Window root, child;
    int root_x, root_y, x, y;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &x, &y, &mask);
    mods.effective = mask & 0xff;
    mods.locked = mask & LockMask;
    return mods;
}

unsigned XTestSynthesizer::held_mods() const {
    unsigned mods = 0;
    for (int code = min_code_; code <= max_code_; ++code) {
        if (pressed_keys_.test(code)) {
            mods |= modifier_of_code_[code];
        }
    }
    return mods;
}

// A key whose second level is empty or repeats the first gives the same
// keysym with Shift (unless the keysym is a letter, which X then capitalises).
bool XTestSynthesizer::shift_immune(KeyCode code) const {
    const KeySym* syms = row(code);
    if (per_code_ < 2 || syms[1] == syms[0]) {
        return true;
    }
    if (syms[1] != NoSymbol) {
        return false;
    }
    KeySym lower, upper;
    XConvertCase(syms[0], &lower, &upper);
    return lower == upper;
}

} // namespace reprisa
