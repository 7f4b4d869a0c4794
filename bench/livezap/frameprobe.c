// Screen-side zap timer: starts a channel change and watches the X screen until the next channel's
// picture is on it. One process serves a whole run, driven by lines on stdin, so that no process
// start lies inside a timed interval and both sides are timed by the same code.
//
// Commands (one per line), each answered by one line on stdout:
//   window X Y W H              -> "xid N": a plain black window for the reference mpv to draw into
//   show | hide                 -> "ok": maps (raised) or unmaps that window
//   connect PATH                -> "ok": connects to an mpv JSON IPC socket (reference side)
//   send TEXT                   -> "ok": writes TEXT and a newline to that socket, untimed
//   press KEYSYM                -> "at MS": presses the key through XTest; MS is the wall clock
//                                  (Unix epoch, ms) just before the press, to compare with the
//                                  page's performance.timeOrigin + performance.now()
//   colour X Y W H              -> "rgb R G B": mean colour of a screen rectangle
//   key KEYSYM X Y W H R G B TOL TIMEOUT_MS
//   load TEXT|X Y W H R G B TOL TIMEOUT_MS
//       -> "frame MS restart MS": presses KEYSYM through XTest (the way xdotool does), or writes
//          the IPC line TEXT, then reads the screen rectangle X Y W H of the root window every
//          2 ms until at least 90 % of its pixels are within TOL of R G B on every channel; MS is
//          the time from just before the key or the write to the end of the read that first
//          matched ("frame -1" on time-out). "restart" is mpv's own playback-restart after the
//          write, on the reference side only (-1 elsewhere).
//
// Reading the root window gives what X shows: the video host window where it is mapped and the
// page or anything else where it is not, so a picture counts only once it is really on screen.

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

static Display* dpy;
static int ipc = -1;
static Window reference_window;
static char events[65536];
static size_t events_len;

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Reads whatever mpv has sent; answers 1 when a playback-restart event is among it.
static int drain_events(void)
{
    int restart = 0;
    if (ipc < 0) return 0;
    for (;;) {
        ssize_t n = recv(ipc, events + events_len, sizeof events - 1 - events_len, MSG_DONTWAIT);
        if (n <= 0) break;
        events_len += (size_t)n;
        events[events_len] = 0;
        char* line;
        while ((line = memchr(events, '\n', events_len)) != NULL) {
            *line = 0;
            if (strstr(events, "\"event\":\"playback-restart\"")) restart = 1;
            size_t used = (size_t)(line - events) + 1;
            memmove(events, line + 1, events_len - used);
            events_len -= used;
        }
        if (events_len == sizeof events - 1) events_len = 0; // a line this long is no event of ours
    }
    return restart;
}

// Share of the rectangle's pixels within `tol` of the colour, and their mean colour.
static double match(int x, int y, int w, int h, int r, int g, int b, int tol, double mean[3])
{
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!img) return 0;
    long hits = 0;
    double sum[3] = { 0, 0, 0 };
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            unsigned long p = XGetPixel(img, i, j);
            int pr = (int)((p >> 16) & 0xff), pg = (int)((p >> 8) & 0xff), pb = (int)(p & 0xff);
            sum[0] += pr;
            sum[1] += pg;
            sum[2] += pb;
            if (abs(pr - r) <= tol && abs(pg - g) <= tol && abs(pb - b) <= tol) hits++;
        }
    }
    XDestroyImage(img);
    if (mean) {
        for (int k = 0; k < 3; k++) mean[k] = sum[k] / ((double)w * h);
    }
    return (double)hits / ((double)w * h);
}

static void timed(const char* keysym, const char* ipc_line, int x, int y, int w, int h, int r, int g, int b, int tol, int timeout)
{
    drain_events();
    KeyCode code = 0;
    if (keysym) {
        code = XKeysymToKeycode(dpy, XStringToKeysym(keysym));
        if (!code) {
            printf("error unknown key %s\n", keysym);
            return;
        }
    }
    double t0 = now_ms();
    if (keysym) {
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XFlush(dpy);
    } else {
        size_t len = strlen(ipc_line);
        if (write(ipc, ipc_line, len) != (ssize_t)len || write(ipc, "\n", 1) != 1) {
            printf("error write %s\n", strerror(errno));
            return;
        }
    }
    double frame = -1, restart = -1;
    while (now_ms() - t0 < timeout) {
        if (restart < 0 && drain_events()) restart = now_ms() - t0;
        double share = match(x, y, w, h, r, g, b, tol, NULL);
        if (share >= 0.9) {
            frame = now_ms() - t0;
            break;
        }
        struct timespec pause = { 0, 2000000 };
        nanosleep(&pause, NULL);
    }
    // mpv's own signal may come just after the picture; give it a moment to be counted.
    for (int i = 0; ipc >= 0 && restart < 0 && i < 250; i++) {
        if (drain_events()) restart = now_ms() - t0;
        else {
            struct timespec pause = { 0, 2000000 };
            nanosleep(&pause, NULL);
        }
    }
    printf("frame %.1f restart %.1f\n", frame, restart);
}

int main(void)
{
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "frameprobe: no X display\n");
        return 1;
    }
    int ev, er, maj, min;
    if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min)) {
        fprintf(stderr, "frameprobe: no XTest extension\n");
        return 1;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    char line[8192];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = 0;
        int x, y, w, h, r, g, b, tol, timeout;
        char name[256];
        if (sscanf(line, "window %d %d %d %d", &x, &y, &w, &h) == 4) {
            XSetWindowAttributes a = { 0 };
            a.override_redirect = True;
            a.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
            Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, (unsigned)w, (unsigned)h, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
            XMapRaised(dpy, win);
            XSync(dpy, False);
            reference_window = win;
            printf("xid %lu\n", (unsigned long)win);
        } else if (strncmp(line, "connect ", 8) == 0) {
            struct sockaddr_un addr = { .sun_family = AF_UNIX };
            snprintf(addr.sun_path, sizeof addr.sun_path, "%.107s", line + 8);
            ipc = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(ipc, (struct sockaddr*)&addr, sizeof addr) != 0) {
                close(ipc);
                ipc = -1;
                printf("error connect %s\n", strerror(errno));
            } else {
                printf("ok\n");
            }
        } else if (strncmp(line, "send ", 5) == 0) {
            size_t len = strlen(line + 5);
            int ok = ipc >= 0 && write(ipc, line + 5, len) == (ssize_t)len && write(ipc, "\n", 1) == 1;
            drain_events();
            printf(ok ? "ok\n" : "error send\n");
        } else if (strcmp(line, "show") == 0 || strcmp(line, "hide") == 0) {
            // The reference window covers the player's video area only while the reference runs.
            if (reference_window) {
                if (line[0] == 's') XMapRaised(dpy, reference_window);
                else XUnmapWindow(dpy, reference_window);
            }
            XSync(dpy, False);
            printf("ok\n");
        } else if (sscanf(line, "colour %d %d %d %d", &x, &y, &w, &h) == 4) {
            double mean[3];
            match(x, y, w, h, 0, 0, 0, 0, mean);
            printf("rgb %.0f %.0f %.0f\n", mean[0], mean[1], mean[2]);
        } else if (sscanf(line, "press %255s", name) == 1) {
            KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(name));
            struct timespec wall;
            clock_gettime(CLOCK_REALTIME, &wall);
            XTestFakeKeyEvent(dpy, code, True, CurrentTime);
            XTestFakeKeyEvent(dpy, code, False, CurrentTime);
            XFlush(dpy);
            if (code) printf("at %.3f\n", wall.tv_sec * 1e3 + wall.tv_nsec / 1e6);
            else printf("error unknown key %s\n", name);
        } else if (sscanf(line, "key %255s %d %d %d %d %d %d %d %d %d", name, &x, &y, &w, &h, &r, &g, &b, &tol, &timeout) == 10) {
            timed(name, NULL, x, y, w, h, r, g, b, tol, timeout);
        } else if (strncmp(line, "load ", 5) == 0 && strchr(line, '|')) {
            char* bar = strrchr(line, '|');
            *bar = 0;
            if (ipc < 0) printf("error not connected\n");
            else if (sscanf(bar + 1, "%d %d %d %d %d %d %d %d %d", &x, &y, &w, &h, &r, &g, &b, &tol, &timeout) == 9)
                timed(NULL, line + 5, x, y, w, h, r, g, b, tol, timeout);
            else
                printf("error bad load\n");
        } else {
            printf("error unknown command\n");
        }
    }
    return 0;
}
