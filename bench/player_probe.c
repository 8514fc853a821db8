/* Times a player from outside, through the X server, as a user feels it.
 *
 *   player_probe first COMMAND [ARGUMENTS...]
 *       Puts the pointer in the screen's last corner, starts the command and
 *       prints the milliseconds until the pointer first moves (the script's
 *       first event must be a move elsewhere, without a delay).
 *   player_probe f9 COMMAND [ARGUMENTS...]
 *       Starts the command, waits until it holds two keys or more (its script
 *       presses them and then waits), injects F9 through XTest and prints the
 *       milliseconds from F9 until every key is up and the process is gone,
 *       then the two times apart ("all released_ms gone_ms").
 *
 * The server is polled every 0.5 ms. The command's output goes to /dev/null;
 * it is killed after 20 s.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static void pause_poll(void) {
    nanosleep(&(struct timespec){0, 500 * 1000}, NULL);
}

static pid_t start(char** command) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(command[0], command);
        _exit(127);
    }
    if (child < 0) {
        perror("player_probe: fork");
    }
    return child;
}

static void kill_child(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
}

/* Keys held on the server's keyboard, leaving out `ignored`. */
static int keys_down(Display* display, KeyCode ignored) {
    char keys[32];
    XQueryKeymap(display, keys);
    int count = 0;
    for (int code = 0; code < 256; ++code) {
        if (code != ignored && (keys[code / 8] >> (code % 8) & 1)) {
            ++count;
        }
    }
    return count;
}

static int first_move(Display* display, char** command) {
    Window root = DefaultRootWindow(display);
    const int x = DisplayWidth(display, DefaultScreen(display)) - 1;
    const int y = DisplayHeight(display, DefaultScreen(display)) - 1;
    XWarpPointer(display, None, root, 0, 0, 0, 0, x, y);
    XSync(display, False);
    const double begin = now_ms();
    const pid_t child = start(command);
    if (child < 0) {
        return 1;
    }
    while (now_ms() - begin < 20000) {
        Window returned_root, returned_child;
        int px = 0, py = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display, root, &returned_root, &returned_child, &px, &py, &wx, &wy, &mask);
        if (px != x || py != y) {
            const double moved = now_ms() - begin;
            kill_child(child);
            printf("%.1f\n", moved);
            return 0;
        }
        if (waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "player_probe: %s ended without moving the pointer\n", command[0]);
            return 1;
        }
        pause_poll();
    }
    kill_child(child);
    fprintf(stderr, "player_probe: no move within 20 s\n");
    return 1;
}

static int f9_to_gone(Display* display, char** command) {
    const KeyCode f9 = XKeysymToKeycode(display, XK_F9);
    if (keys_down(display, 0) != 0) {
        fprintf(stderr, "player_probe: keys are held before the start\n");
        return 1;
    }
    const double begin = now_ms();
    const pid_t child = start(command);
    if (child < 0) {
        return 1;
    }
    while (keys_down(display, 0) < 2) {
        if (now_ms() - begin > 20000 || waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "player_probe: %s held no two keys\n", command[0]);
            kill_child(child);
            return 1;
        }
        pause_poll();
    }
    XTestFakeKeyEvent(display, f9, True, CurrentTime);
    XTestFakeKeyEvent(display, f9, False, CurrentTime);
    XSync(display, False);
    const double pressed = now_ms();
    double released = -1;
    double gone = -1;
    while (released < 0 || gone < 0) {
        if (now_ms() - pressed > 20000) {
            fprintf(stderr, "player_probe: %s still %s 20 s after F9\n", command[0],
                    released < 0 ? "holds keys" : "runs");
            kill_child(child);
            return 1;
        }
        if (released < 0 && keys_down(display, f9) == 0) {
            released = now_ms() - pressed;
        }
        if (gone < 0 && waitpid(child, NULL, WNOHANG) == child) {
            gone = now_ms() - pressed;
        }
        pause_poll();
    }
    printf("%.1f %.1f %.1f\n", released > gone ? released : gone, released, gone);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3 || (strcmp(argv[1], "first") != 0 && strcmp(argv[1], "f9") != 0)) {
        fprintf(stderr, "usage: player_probe first|f9 COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "player_probe: cannot open display '%s'\n", XDisplayName(NULL));
        return 1;
    }
    const int status = strcmp(argv[1], "first") == 0 ? first_move(display, argv + 2) : f9_to_gone(display, argv + 2);
    XCloseDisplay(display);
    return status;
}
