/* The floor of whole-process playback: a bare XTest client that plays xte's
 * commands from standard input (mousemove X Y, keydown KEY, keyup KEY) and
 * ends once the server has taken them all. It does nothing a player could
 * leave out: one connection, no delays, no log.
 *
 *   bare_xtest < commands
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "bare_xtest: cannot open display '%s'\n", XDisplayName(NULL));
        return 1;
    }
    char line[256];
    char key[64] = "";
    KeyCode code = 0;
    unsigned long number = 0;
    while (fgets(line, sizeof line, stdin) != NULL) {
        ++number;
        int x = 0;
        int y = 0;
        char name[64];
        if (sscanf(line, "mousemove %d %d", &x, &y) == 2) {
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            continue;
        }
        const int down = strncmp(line, "keydown ", 8) == 0;
        if ((down || strncmp(line, "keyup ", 6) == 0) && sscanf(line + (down ? 8 : 6), "%63s", name) == 1) {
            // Scripts repeat a key: look it up once.
            if (strcmp(name, key) != 0) {
                code = XKeysymToKeycode(display, XStringToKeysym(name));
                strcpy(key, name);
            }
            if (code == 0) {
                fprintf(stderr, "bare_xtest: line %lu: no key '%s'\n", number, name);
                XCloseDisplay(display);
                return 1;
            }
            XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
            continue;
        }
        fprintf(stderr, "bare_xtest: line %lu: not a command: %s", number, line);
        XCloseDisplay(display);
        return 1;
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
