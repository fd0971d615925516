/*
 * Keeps a Wayland connection of its own just to learn the compositor's keymap. The constructor's
 * round trips run the listeners in a chain: the registry yields a seat, the seat a keyboard, and
 * the keyboard a keymap, which ReadKeymap compiles. After that a socket notifier calls Dispatch
 * whenever data arrives, and later keymaps take the same path. The listeners and the notifier hold
 * the address of the Connection, so it must stay in place while they live. Without a display the
 * object still exists, with a null keymap.
 */
#include "CompositorKeymap.h"

#include "InputLog.h"
#include "XkbHandles.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

struct DisplayDisconnect {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

} // namespace

struct CompositorKeymap::Connection {
    // Declared first so that it is destroyed last: the proxies and the notifier must be gone
    // before the display disconnects and closes its socket.
    std::unique_ptr<wl_display, DisplayDisconnect> display;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::unique_ptr<xkb_context, ContextUnref> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    std::unique_ptr<xkb_keymap, KeymapUnref> keymap;
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> changed;

    ~Connection() {
        notifier.reset();
        if (keyboard)
            wl_keyboard_destroy(keyboard);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
    }

    // Owns `fd` and closes it on each path. On any failure the previous keymap stays in use and
    // `changed` does not run.
    void ReadKeymap(std::uint32_t format, int fd, std::uint32_t size) {
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
            close(fd);
            return;
        }
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        // The mapping stays valid after its descriptor is closed.
        close(fd);
        if (text == MAP_FAILED)
            return;
        // The text ends with its NUL within `size`.
        xkb_keymap* read =
            xkb_keymap_new_from_buffer(context.get(), static_cast<const char*>(text),
                                       strnlen(static_cast<const char*>(text), size),
                                       XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        munmap(text, size);
        if (!read) {
            qCWarning(lcInput, "the compositor's keymap cannot be read");
            return;
        }
        // Drops the reference to the old keymap, so a pointer taken earlier from Keymap() may
        // dangle from here on. The callback runs afterwards and already sees the new one.
        keymap.reset(read);
        if (changed)
            changed();
    }

    // Runs once for each global the compositor announces; the first seat is taken and further ones
    // are ignored. The version may not exceed what the compositor offers, and the listeners here
    // cover the events up to version 5: an offer of 9 binds 5, an offer of 3 binds 3.
    static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* self = static_cast<Connection*>(data);
        if (self->seat || std::strcmp(interface, wl_seat_interface.name) != 0)
            return;
        self->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(self->seat, &seatListener, self);
    }
    // The handlers with empty bodies are still needed, since libwayland aborts when an event
    // arrives whose listener entry is null.
    static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registryListener{&Global, &GlobalRemove};

    // Can run again whenever the seat changes; the check on `keyboard` keeps a second one from
    // being created.
    static void Capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
        auto* self = static_cast<Connection*>(data);
        // A headless seat gains its keyboard later; the keymap comes with it.
        if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !self->keyboard) {
            self->keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(self->keyboard, &keyboardListener, self);
        }
    }
    static void SeatName(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seatListener{&Capabilities, &SeatName};

    static void Keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
        static_cast<Connection*>(data)->ReadKeymap(format, fd, size);
    }
    static void Enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void Leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void Key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {}
    static void Modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t) {}
    static void RepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener keyboardListener{&Keymap, &Enter,     &Leave,
                                                           &Key,    &Modifiers, &RepeatInfo};

    // Called when the socket is readable, because wl_display_dispatch blocks while there is
    // nothing to read.
    void Dispatch() {
        if (wl_display_dispatch(display.get()) == -1) {
            // The compositor has gone: keep the last keymap.
            notifier.reset();
            return;
        }
        // Sends what the handlers have just requested. Without it the request for a keyboard that
        // appeared later could stay in the buffer, and its keymap would not come.
        wl_display_flush(display.get());
    }
};

CompositorKeymap::CompositorKeymap() : connection_(std::make_unique<Connection>()) {
    Connection& c = *connection_;
    c.display.reset(wl_display_connect(nullptr));
    if (!c.display || !c.context)
        return;
    c.registry = wl_display_get_registry(c.display.get());
    wl_registry_add_listener(c.registry, &Connection::registryListener, &c);
    // The globals, then the seat's capabilities, then the keymap: a few quick round trips
    // to a local compositor, once at start-up.
    for (int i = 0; i < 3 && !c.keymap; ++i) {
        if (wl_display_roundtrip(c.display.get()) == -1)
            return;
    }
    // Reached even if no keymap has come yet, so that a keyboard added later is still noticed. The
    // early returns above leave no notifier, and then no later keymap is read.
    c.notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(c.display.get()),
                                                   QSocketNotifier::Read);
    QObject::connect(c.notifier.get(), &QSocketNotifier::activated, [&c] { c.Dispatch(); });
}

CompositorKeymap::~CompositorKeymap() = default;

xkb_keymap* CompositorKeymap::Keymap() const {
    return connection_->keymap.get();
}

// Replaces any earlier callback. The keymap read by the constructor came before one could be set,
// so callers fetch that one with Keymap().
void CompositorKeymap::OnChange(std::function<void()> changed) {
    connection_->changed = std::move(changed);
}
