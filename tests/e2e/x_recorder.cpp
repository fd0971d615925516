// A small X client for the end-to-end test: a window that takes the keyboard focus and
// prints every button and key transition it receives, one line each, with the
// monotonic time of arrival:
//   <ns> ButtonPress 1 | ButtonRelease 3 | KeyPress Return | KeyRelease a ...
// A line "keymap" on standard input prints "down N" (keys held down now); end of input
// or "quit" ends it. The first line printed is "ready <window id>".
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int KeysDown(Display* display) {
    char keys[32];
    XQueryKeymap(display, keys);
    int count = 0;
    for (char byte : keys)
        count += __builtin_popcount(static_cast<unsigned char>(byte));
    return count;
}

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_recorder: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                              1280, 800, 0, BlackPixel(display, screen),
                                              WhitePixel(display, screen));
    XStoreName(display, window, "x_recorder");
    XSelectInput(display, window,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     ExposureMask | StructureNotifyMask);
    XMapRaised(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify)
            break;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::printf("ready %lu\n", window);
    std::fflush(stdout);

    const int xfd = ConnectionNumber(display);
    std::string input;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            const long long now = MonotonicNs();
            if (event.type == ButtonPress || event.type == ButtonRelease) {
                std::printf("%lld %s %u\n", now,
                            event.type == ButtonPress ? "ButtonPress" : "ButtonRelease",
                            event.xbutton.button);
            } else if (event.type == KeyPress || event.type == KeyRelease) {
                char text[16] = {};
                KeySym keysym = NoSymbol;
                XLookupString(&event.xkey, text, sizeof text - 1, &keysym, nullptr);
                const char* name = XKeysymToString(keysym);
                std::printf("%lld %s %s\n", now,
                            event.type == KeyPress ? "KeyPress" : "KeyRelease",
                            name ? name : "NoSymbol");
            }
            std::fflush(stdout);
        }
        pollfd fds[2] = {{xfd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0)
                break;
            input.append(buffer, static_cast<size_t>(count));
            for (size_t end; (end = input.find('\n')) != std::string::npos;) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                if (line == "quit")
                    goto done;
                if (line == "keymap") {
                    std::printf("down %d\n", KeysDown(display));
                    std::fflush(stdout);
                } else if (line == "focus") {
                    XSetInputFocus(display, window, RevertToParent, CurrentTime);
                    XSync(display, False);
                    std::printf("focused\n");
                    std::fflush(stdout);
                }
            }
        }
    }
done:
    XCloseDisplay(display);
    return 0;
}
