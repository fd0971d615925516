// A small X client for the end-to-end test: a window that takes the keyboard focus and
// prints every button and key transition it receives, one line each, with the
// monotonic time of arrival:
//   <ns> ButtonPress 1 | ButtonRelease 3 | KeyPress Return | KeyRelease a ...
// A line "keymap" on standard input prints "down N" (keys held down now); "watch <id>"
// prints "watching", then "<ns> Title <text>" (blanks as underscores) at every title
// change of that window; "watchfocus" prints "watching focus", then "<ns> FocusOut <detail>"
// whenever the window loses the keyboard focus; "whofocus" prints "focus <window id>" (the
// window holding the focus now, 0 for none); end of input or "quit" ends it. The first line
// printed is "ready <window id>".
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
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

// The window's WM_NAME whatever its type (Qt writes it as UTF8_STRING).
std::string TitleOf(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success && data) {
        if (format == 8)
            title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return title;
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
            } else if (event.type == FocusOut && event.xfocus.window == window &&
                       event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyPointer) {
                std::printf("%lld FocusOut %d\n", now, event.xfocus.detail);
            } else if (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NAME &&
                       event.xproperty.state == PropertyNewValue) {
                std::string text = TitleOf(display, event.xproperty.window);
                std::replace(text.begin(), text.end(), ' ', '_');
                std::printf("%lld Title %s\n", now, text.c_str());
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
                } else if (line.rfind("watch ", 0) == 0) {
                    // Another client's window: its title changes are printed as events.
                    XSelectInput(display, std::stoul(line.substr(6), nullptr, 0), PropertyChangeMask);
                    XSync(display, False);
                    std::printf("watching\n");
                    std::fflush(stdout);
                } else if (line == "watchfocus") {
                    XSelectInput(display, window,
                                 KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                     ButtonReleaseMask | ExposureMask | StructureNotifyMask |
                                     FocusChangeMask);
                    XSync(display, False);
                    std::printf("watching focus\n");
                    std::fflush(stdout);
                } else if (line == "whofocus") {
                    Window focus = None;
                    int revert = 0;
                    XGetInputFocus(display, &focus, &revert);
                    std::printf("focus %lu\n", focus);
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
