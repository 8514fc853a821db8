// A small X client that tells what an X server made of the input it read.
// Usage:
//   x_client pointer         prints the pointer's position on the root window
//   x_client watch SECONDS   covers the screen with a window that holds the
//                            keyboard, prints "ready", then one line per
//                            event: "motion X Y", "button N X Y" and, when
//                            Return is pressed, "text T" with the characters
//                            typed before it; exits 1 when SECONDS pass
//                            without an event
// DISPLAY names the server. Characters come from the server's own keymap, so
// the text is what the layout of the server gives, not what was meant.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>

namespace {

int pointer(Display* display) {
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x, &window_y, &mask)) {
        std::fprintf(stderr, "x_client: the pointer is on another screen\n");
        return 1;
    }
    std::printf("%d %d\n", x, y);
    return 0;
}

int watch(Display* display, int seconds) {
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                                              DisplayHeight(display, screen), 0, 0, WhitePixel(display, screen));
    XSelectInput(display, window, StructureNotifyMask | KeyPressMask | ButtonPressMask | PointerMotionMask);
    XMapRaised(display, window);
    for (XEvent event; XWindowEvent(display, window, StructureNotifyMask, &event), event.type != MapNotify;) {
    }
    // No window manager runs: the window takes the focus and the keyboard itself.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    if (XGrabKeyboard(display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) {
        std::fprintf(stderr, "x_client: cannot grab the keyboard\n");
        return 1;
    }
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    std::string text;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        if (XPending(display) == 0 && poll(&connection, 1, seconds * 1000) <= 0) {
            std::printf("text %s\n", text.c_str());
            std::fprintf(stderr, "x_client: no event for %d s\n", seconds);
            return 1;
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MotionNotify) {
                std::printf("motion %d %d\n", event.xmotion.x_root, event.xmotion.y_root);
            } else if (event.type == ButtonPress) {
                std::printf("button %u %d %d\n", event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root);
            } else if (event.type == KeyPress) {
                KeySym keysym = NoSymbol;
                char latin1[16];
                XLookupString(&event.xkey, latin1, sizeof latin1, &keysym, nullptr);
                if (keysym == XK_Return) {
                    std::printf("text %s\n", text.c_str());
                    return 0;
                }
                char utf8[8] = {};
                if (xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), utf8, sizeof utf8) > 1) {
                    text += utf8;
                }
            }
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool watching = argc == 3 && std::strcmp(argv[1], "watch") == 0;
    if (!watching && !(argc == 2 && std::strcmp(argv[1], "pointer") == 0)) {
        std::fprintf(stderr, "usage: x_client pointer | x_client watch SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_client: cannot open display '%s'\n", XDisplayName(nullptr));
        return 1;
    }
    const int status = watching ? watch(display, std::atoi(argv[2])) : pointer(display);
    XCloseDisplay(display);
    return status;
}
