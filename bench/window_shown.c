/* How long after its start a program's window is on the screen, seen from
 * outside: starts the command, then asks the X server every 2 ms for a
 * top-level window whose name begins with TITLE. Prints two times in
 * milliseconds from just before the start: when the window was mapped and
 * viewable, and when the middle row of its pixels first held one that is not
 * black (start the server with -br, so that an unpainted window is black).
 * The program is then ended with SIGTERM (SIGKILL 2 s later).
 *
 *   window_shown TITLE COMMAND [ARGUMENTS...]
 */
#define _POSIX_C_SOURCE 200809L

#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

/* The viewable top-level window named TITLE..., or XCB_NONE. */
static xcb_window_t find_window(xcb_connection_t* connection, xcb_window_t root, const char* title) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), NULL);
    if (tree == NULL) {
        return XCB_NONE;
    }
    const int count = xcb_query_tree_children_length(tree);
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const size_t title_length = strlen(title);
    xcb_window_t found = XCB_NONE;
    for (int i = 0; i < count && found == XCB_NONE; ++i) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), NULL);
        const int viewable = attributes != NULL && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!viewable) {
            continue;
        }
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), NULL);
        if (name != NULL && (size_t)xcb_get_property_value_length(name) >= title_length &&
            memcmp(xcb_get_property_value(name), title, title_length) == 0) {
            found = children[i];
        }
        free(name);
    }
    free(tree);
    return found;
}

/* Whether the middle row of the window holds a pixel that is not black. */
static int painted(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), NULL);
    if (geometry == NULL) {
        return 0;
    }
    const uint16_t width = geometry->width;
    const int16_t middle = (int16_t)(geometry->height / 2);
    free(geometry);
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, middle, width, 1, UINT32_MAX),
        NULL);
    if (image == NULL) {
        return 0;
    }
    const uint8_t* data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    int found = 0;
    for (int i = 0; i < length && !found; ++i) {
        found = data[i] != 0;
    }
    free(image);
    return found;
}

static void end_child(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, NULL, WNOHANG) == child) {
            return;
        }
        nanosleep(&(struct timespec){0, 10 * 1000 * 1000}, NULL);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: window_shown TITLE COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(NULL, &screen_number);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "window_shown: cannot connect to the X server\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
    if (find_window(connection, root, argv[1]) != XCB_NONE) {
        fprintf(stderr, "window_shown: a window named %s... is already shown\n", argv[1]);
        return 1;
    }

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    if (child < 0) {
        perror("window_shown: fork");
        return 1;
    }

    const struct timespec step = {0, 2 * 1000 * 1000};
    double mapped = -1;
    double shown = -1;
    xcb_window_t window = XCB_NONE;
    while (shown < 0 && now_ms() - start < 20000) {
        if (waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "window_shown: %s ended before its window was shown\n", argv[2]);
            return 1;
        }
        if (window == XCB_NONE) {
            window = find_window(connection, root, argv[1]);
            if (window != XCB_NONE) {
                mapped = now_ms() - start;
            }
        }
        if (window != XCB_NONE && painted(connection, window)) {
            shown = now_ms() - start;
            break;
        }
        nanosleep(&step, NULL);
    }
    end_child(child);
    xcb_disconnect(connection);
    if (shown < 0) {
        fprintf(stderr, "window_shown: no window named %s... within 20 s\n", argv[1]);
        return 1;
    }
    printf("%.1f %.1f\n", mapped, shown);
    return 0;
}
