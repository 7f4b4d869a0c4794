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
//   zapkey KEYSYM X Y W H R G B R0 G0 B0 TOL TIMEOUT_MS [WINDOW MAP_AFTER_MS]
//   zapload TEXT|X Y W H R G B R0 G0 B0 TOL TIMEOUT_MS
//   zaphide TEXT|X Y W H R G B R0 G0 B0 TOL TIMEOUT_MS
//       -> "frame MS restart MS flash MS flashes N left MS": as key and load, with R0 G0 B0 the colour of
//          the picture being left. After the frame the screen is watched for another 400 ms.
//          "flash" is how long the old picture was on screen again after it had gone once (the
//          rectangle left it, then at least half of it matched the old colour again), and
//          "flashes" how many times it came back; "left" is when the old picture first left the
//          rectangle (-1: it never did before the next one came). With WINDOW, zapkey maps that
//          window by force MAP_AFTER_MS into the change (a window shown before its time). zaphide does what the player does around a
//          load: it unmaps the reference window, writes TEXT, and maps the window again when mpv
//          reports playback-restart; zapshow maps it again 30 ms after the write, while the next
//          stream is still loading (what a window shown too early shows). TEXT may hold several IPC lines separated by ";;".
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

struct colour {
    int r, g, b;
};

// How a timed change is started: a key through XTest, or a line written to mpv's socket (with the
// reference window unmapped around the load when `hide` is set).
struct change {
    const char* keysym;
    const char* ipc_line;
    int hide;
    unsigned long map_window; // mapped by force `map_after` ms into the change (0: none)
    int map_after;
};

static void timed(struct change c, int x, int y, int w, int h, struct colour to, const struct colour* from, int tol, int timeout)
{
    drain_events();
    KeyCode code = 0;
    if (c.keysym) {
        code = XKeysymToKeycode(dpy, XStringToKeysym(c.keysym));
        if (!code) {
            printf("error unknown key %s\n", c.keysym);
            return;
        }
    }
    double t0 = now_ms();
    if (c.keysym) {
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XFlush(dpy);
    } else {
        if (c.hide && reference_window) {
            XUnmapWindow(dpy, reference_window);
            XSync(dpy, False);
        }
        // Several IPC lines may be given, separated by ";;".
        char text[8192];
        snprintf(text, sizeof text, "%s", c.ipc_line);
        for (char* sep; (sep = strstr(text, ";;")) != NULL;) {
            sep[0] = '\n';
            memmove(sep + 1, sep + 2, strlen(sep + 2) + 1);
        }
        size_t len = strlen(text);
        if (write(ipc, text, len) != (ssize_t)len || write(ipc, "\n", 1) != 1) {
            printf("error write %s\n", strerror(errno));
            return;
        }
    }
    double frame = -1, restart = -1;
    // The old picture: whether it has left the rectangle once, whether it is on it now, and for
    // how long (and how often) it came back after that.
    int gone = 0, back = 0, flashes = 0;
    double back_since = 0, flash_ms = 0, left = -1;
    double watch_until = timeout;
    int mapped_early = 0, forced = 0;
    while (now_ms() - t0 < watch_until) {
        if (c.map_window && !forced && now_ms() - t0 >= c.map_after) {
            forced = 1;
            XMapRaised(dpy, (Window)c.map_window);
            XSync(dpy, False);
        }
        if (c.hide == 2 && !mapped_early && now_ms() - t0 >= 30 && reference_window) {
            // zapshow: the window comes back while the next stream is still loading.
            mapped_early = 1;
            XMapRaised(dpy, reference_window);
            XSync(dpy, False);
        }
        if (restart < 0 && drain_events()) {
            restart = now_ms() - t0;
            if (c.hide == 1 && reference_window) {
                XMapRaised(dpy, reference_window);
                XSync(dpy, False);
            }
        }
        double share = match(x, y, w, h, to.r, to.g, to.b, tol, NULL);
        double t = now_ms() - t0;
        if (from) {
            double old = match(x, y, w, h, from->r, from->g, from->b, tol, NULL);
            if (old < 0.5) {
                if (!gone) left = t;
                gone = 1;
                if (back) flash_ms += t - back_since;
                back = 0;
            } else if (gone && !back) {
                back = 1;
                back_since = t;
                flashes++;
            }
        }
        if (frame < 0 && share >= 0.9) {
            frame = t;
            // Without an old colour to watch for, the first matching read ends the change.
            if (!from) break;
            watch_until = t + 400;
        }
        struct timespec pause = { 0, 2000000 };
        nanosleep(&pause, NULL);
    }
    if (back) flash_ms += now_ms() - t0 - back_since;
    // mpv's own signal may come just after the picture; give it a moment to be counted.
    for (int i = 0; ipc >= 0 && restart < 0 && i < 250; i++) {
        if (drain_events()) restart = now_ms() - t0;
        else {
            struct timespec pause = { 0, 2000000 };
            nanosleep(&pause, NULL);
        }
    }
    if (c.hide && reference_window) {
        XMapRaised(dpy, reference_window);
        XSync(dpy, False);
    }
    if (from) printf("frame %.1f restart %.1f flash %.1f flashes %d left %.1f\n", frame, restart, flash_ms, flashes, left);
    else printf("frame %.1f restart %.1f\n", frame, restart);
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
        int x, y, w, h, r, g, b, r0, g0, b0, tol, timeout, fields, map_after = 0;
        unsigned long map_window = 0;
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
            timed((struct change) { name, NULL, 0, 0, 0 }, x, y, w, h, (struct colour) { r, g, b }, NULL, tol, timeout);
        } else if ((fields = sscanf(line, "zapkey %255s %d %d %d %d %d %d %d %d %d %d %d %d %lu %d", name, &x, &y, &w, &h, &r, &g, &b, &r0, &g0, &b0, &tol,
                        &timeout, &map_window, &map_after)) == 13 || fields == 15) {
            struct colour from = { r0, g0, b0 };
            timed((struct change) { name, NULL, 0, fields == 15 ? map_window : 0, map_after }, x, y, w, h, (struct colour) { r, g, b }, &from, tol, timeout);
        } else if ((strncmp(line, "load ", 5) == 0 || strncmp(line, "zapload ", 8) == 0 || strncmp(line, "zaphide ", 8) == 0
                       || strncmp(line, "zapshow ", 8) == 0) && strchr(line, '|')) {
            char* bar = strrchr(line, '|');
            *bar = 0;
            int zap = line[0] == 'z';
            const char* text = line + (zap ? 8 : 5);
            if (ipc < 0) printf("error not connected\n");
            else if (!zap && sscanf(bar + 1, "%d %d %d %d %d %d %d %d %d", &x, &y, &w, &h, &r, &g, &b, &tol, &timeout) == 9)
                timed((struct change) { NULL, text, 0, 0, 0 }, x, y, w, h, (struct colour) { r, g, b }, NULL, tol, timeout);
            else if (zap && sscanf(bar + 1, "%d %d %d %d %d %d %d %d %d %d %d %d", &x, &y, &w, &h, &r, &g, &b, &r0, &g0, &b0, &tol, &timeout) == 12) {
                struct colour from = { r0, g0, b0 };
                timed((struct change) { NULL, text, line[3] == 'h' ? 1 : line[3] == 's' ? 2 : 0, 0, 0 }, x, y, w, h, (struct colour) { r, g, b }, &from, tol, timeout);
            } else
                printf("error bad load\n");
        } else {
            printf("error unknown command\n");
        }
    }
    return 0;
}
