#pragma once

// A bare Xlib window for the synthesiser's tests: it covers the screen, holds
// the input focus and keeps what it receives, decoded the way a simple
// application decodes it (XLookupString against the current map, read only
// when the test asks, so after the key events were sent).
// Include after Qt and GoogleTest headers: Xlib defines macros such as None.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace reprisa::test {

struct SeenEvent {
    int type = 0;      // KeyPress, KeyRelease, ButtonPress, ButtonRelease
    unsigned code = 0; // key code or button number
    unsigned long keysym = 0;
    unsigned state = 0;
    std::string text; // what a key press types, UTF-8
    int x = 0;
    int y = 0;
};

inline std::string utf8_of_keysym(unsigned long keysym) {
    char32_t c = 0;
    if ((keysym >= 0x20 && keysym < 0x7f) || (keysym >= 0xa0 && keysym <= 0xff)) {
        c = static_cast<char32_t>(keysym);
    } else if (keysym >= 0x1000100 && keysym <= 0x110ffff) {
        c = static_cast<char32_t>(keysym - 0x1000000);
    } else {
        return {};
    }
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    return out;
}

class XTestWindow {
public:
    XTestWindow() {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            throw std::runtime_error("test window: cannot open display");
        }
        const int screen = DefaultScreen(display_);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask =
            KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
        window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                                DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWEventMask, &attributes);
        XMapRaised(display_, window_);
        XEvent event;
        do {
            XNextEvent(display_, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        // Xlib fetches the keyboard map, and asks to hear of its changes, only
        // at the first key lookup. Done lazily while another client rebinds
        // keys, the changes made between the fetch and the request are never
        // reported, and those keys stay empty in our copy. Applications have
        // their map before any text arrives; so does this window.
        XKeysymToKeycode(display_, XK_space);
        XSync(display_, False);
        take();
    }

    ~XTestWindow() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    XTestWindow(const XTestWindow&) = delete;
    XTestWindow& operator=(const XTestWindow&) = delete;

    Display* display() const { return display_; }

    // Every input event received so far; call after the synthesiser's sync().
    std::vector<SeenEvent> take() {
        XSync(display_, False);
        std::vector<SeenEvent> seen;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            switch (event.type) {
            case MappingNotify:
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            case KeyPress:
            case KeyRelease: {
                SeenEvent e;
                e.type = event.type;
                e.code = event.xkey.keycode;
                e.state = event.xkey.state;
                char buffer[32];
                KeySym keysym = NoSymbol;
                XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
                e.keysym = keysym;
                if (event.type == KeyPress) {
                    e.text = utf8_of_keysym(keysym);
                }
                seen.push_back(e);
                break;
            }
            case ButtonPress:
            case ButtonRelease: {
                SeenEvent e;
                e.type = event.type;
                e.code = event.xbutton.button;
                e.state = event.xbutton.state;
                e.x = event.xbutton.x_root;
                e.y = event.xbutton.y_root;
                seen.push_back(e);
                break;
            }
            default:
                break;
            }
        }
        return seen;
    }

    static std::string typed(const std::vector<SeenEvent>& events) {
        std::string text;
        for (const auto& e : events) {
            text += e.text;
        }
        return text;
    }

    // Modifier and button state of the core pointer, as XQueryPointer gives it.
    unsigned pointer_state(int* x = nullptr, int* y = nullptr) const {
        Window root, child;
        int root_x = 0, root_y = 0, win_x, win_y;
        unsigned mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);
        if (x != nullptr) {
            *x = root_x;
        }
        if (y != nullptr) {
            *y = root_y;
        }
        return mask;
    }

    bool key_is_down(KeyCode code) const {
        char keys[32];
        XQueryKeymap(display_, keys);
        return (keys[code / 8] & (1 << (code % 8))) != 0;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

} // namespace reprisa::test
