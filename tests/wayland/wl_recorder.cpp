// A full-screen Wayland window that prints each pointer button and key it receives, one
// line each, stamped with the monotonic clock in nanoseconds:
//   ready | keyboard-enter | pointer-enter
//   <ns> button <evdev code> pressed|released
//   <ns> motion <x> <y>   (surface pixels, rounded down)
//   <ns> key <evdev code> pressed|released <keysym name> <mods mask>
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// One instance lives in main and goes to the listeners as their data pointer. The global and input
// pointers stay null until the registry and seat events fill them, so a handler has to allow for
// what has not arrived yet.
struct Recorder {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    // Used until a configure event brings a non-zero size.
    int width = 640;
    int height = 480;
    bool configured = false;
    bool running = true;
};

// Nanoseconds as one integer: 2 s and 5 ns give 2000000005. The LL constant keeps the product in
// long long.
long long Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Makes a new shared-memory buffer at the current size, or returns null if the memory file cannot
// be created or sized.
wl_buffer* Fill(Recorder& r) {
    // XRGB8888 takes four bytes a pixel, so 640x480 gives a stride of 2560 and a size of 1228800
    // bytes.
    const int stride = r.width * 4;
    const int size = stride * r.height;
    const int fd = memfd_create("wl_recorder", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) < 0)
        return nullptr;
    void* pixels = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
        // The same value in every byte makes an even grey. If the mapping fails, the buffer still
        // works but stays black, because ftruncate fills the file with zeros.
        std::memset(pixels, 0x60, static_cast<size_t>(size));
        munmap(pixels, static_cast<size_t>(size));
    }
    wl_shm_pool* pool = wl_shm_create_pool(r.shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, r.width, r.height, stride,
                                                  WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, and libwayland duplicated
    // the descriptor when it queued the request, so both can go here.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// The pong must carry the ping's own serial, or the compositor may take the window for
// unresponsive.
void Ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wmListener{&Ping};

// Ends each configure sequence. ToplevelConfigure has already stored the new size, so Fill draws
// at that size. The acknowledgement must come before the commit that answers it, and no buffer may
// be attached before the first configure.
void SurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto& r = *static_cast<Recorder*>(data);
    xdg_surface_ack_configure(surface, serial);
    wl_surface_attach(r.surface, Fill(r), 0, 0);
    wl_surface_damage(r.surface, 0, 0, r.width, r.height);
    wl_surface_commit(r.surface);
    // Later configures redraw but do not print again, so a reader sees "ready" once.
    if (!r.configured) {
        r.configured = true;
        std::printf("ready\n");
    }
}
const xdg_surface_listener surfaceListener{&SurfaceConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
    auto& r = *static_cast<Recorder*>(data);
    // Zero means that the client may choose, so the last known size stays.
    if (width > 0 && height > 0) {
        r.width = width;
        r.height = height;
    }
}
// The loop in main ends once the current dispatch returns.
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<Recorder*>(data)->running = false; }
const xdg_toplevel_listener toplevelListener{&ToplevelConfigure, &ToplevelClose};

void PointerEnter(void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {
    std::printf("pointer-enter\n");
}
void PointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void PointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    // wl_fixed_t counts 1/256 of a pixel: 2688, which is 10.5, prints as 10.
    std::printf("%lld motion %d %d\n", Now(), wl_fixed_to_int(x), wl_fixed_to_int(y));
}
void PointerButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                   std::uint32_t pressed) {
    std::printf("%lld button %u %s\n", Now(), button, pressed ? "pressed" : "released");
}
void PointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
// libwayland aborts when an event reaches an empty listener slot, so ignored events need handlers
// too. These nine cover wl_pointer up to version 5, the highest that Global binds the seat at.
const wl_pointer_listener pointerListener{&PointerEnter, &PointerLeave,      &PointerMotion,
                                          &PointerButton, &PointerAxis,      &PointerFrame,
                                          &PointerAxisSource, &PointerAxisStop,
                                          &PointerAxisDiscrete};

// Compiles the compositor's keymap text and swaps it in. If mapping or compiling fails, the
// previous keymap and state remain in use.
void Keymap(void* data, wl_keyboard*, std::uint32_t, int fd, std::uint32_t size) {
    auto& r = *static_cast<Recorder*>(data);
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives the descriptor, which this handler owns and must close on every path.
    close(fd);
    if (text == MAP_FAILED)
        return;
    xkb_keymap* keymap = xkb_keymap_new_from_string(r.context, static_cast<const char*>(text),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (!keymap)
        return;
    if (r.state)
        xkb_state_unref(r.state);
    if (r.keymap)
        xkb_keymap_unref(r.keymap);
    r.keymap = keymap;
    // The fresh state has no modifiers set until the next Modifiers event.
    r.state = xkb_state_new(keymap);
}
void KeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
    std::printf("keyboard-enter\n");
}
void KeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) { std::printf("keyboard-leave\n"); }
// Names the key from the state that Modifiers keeps up to date; a key event itself changes nothing
// there. Before a keymap arrives, the line carries "?" and 0x0.
void Key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t pressed) {
    auto& r = *static_cast<Recorder*>(data);
    char name[64] = "?";
    std::uint32_t mods = 0;
    if (r.state) {
        // XKB keycodes are evdev codes plus 8: the A key, evdev 30, is looked up as 38 but printed
        // as 30.
        xkb_keysym_get_name(xkb_state_key_get_one_sym(r.state, key + 8), name, sizeof name);
        mods = xkb_state_serialize_mods(r.state, XKB_STATE_MODS_EFFECTIVE);
    }
    std::printf("%lld key %u %s %s 0x%x\n", Now(), key, pressed ? "pressed" : "released", name, mods);
}
// The compositor's group goes in as the locked layout; the two zeros are the depressed and latched
// layouts.
void Modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
               std::uint32_t locked, std::uint32_t group) {
    auto& r = *static_cast<Recorder*>(data);
    if (r.state)
        xkb_state_update_mask(r.state, depressed, latched, locked, 0, 0, group);
}
void RepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener keyboardListener{&Keymap, &KeyboardEnter, &KeyboardLeave,
                                            &Key,    &Modifiers,     &RepeatInfo};

void Capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto& r = *static_cast<Recorder*>(data);
    // The seat may announce its capabilities again. Without the null check a second pointer object
    // would print each event twice.
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !r.pointer) {
        r.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(r.pointer, &pointerListener, &r);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !r.keyboard) {
        r.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(r.keyboard, &keyboardListener, &r);
    }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener{&Capabilities, &SeatName};

// Runs once for each global during main's roundtrip and binds the ones needed, matching by
// interface name.
void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    auto& r = *static_cast<Recorder*>(data);
    const auto is = [interface](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_compositor_interface)) {
        r.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (is(wl_shm_interface)) {
        r.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (is(wl_seat_interface) && !r.seat) {
        // Only the first seat is used. The version is the lower of the offered one and 5: an offer
        // of 3 binds 3, an offer of 9 binds 5. A higher bind could send events that the listeners
        // have no slot for.
        r.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
        wl_seat_add_listener(r.seat, &seatListener, &r);
    } else if (is(xdg_wm_base_interface)) {
        r.wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(r.wmBase, &wmListener, &r);
    }
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{&Global, &GlobalRemove};

} // namespace

int main() {
    // Line buffering lets a program reading through a pipe get each line as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Recorder r;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wl_recorder: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &r);
    // Returns after the compositor has announced its globals and Global has handled them, so the
    // check below can rely on the pointers.
    wl_display_roundtrip(display);
    // A seat is not required: without one the window still opens and reports ready, but no input
    // lines follow.
    if (!r.compositor || !r.shm || !r.wmBase) {
        std::fprintf(stderr, "wl_recorder: the compositor lacks a needed global\n");
        return 1;
    }
    r.surface = wl_compositor_create_surface(r.compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(r.wmBase, r.surface);
    xdg_surface_add_listener(surface, &surfaceListener, &r);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, &r);
    xdg_toplevel_set_title(toplevel, "wl_recorder");
    // The null output leaves the choice of screen to the compositor.
    xdg_toplevel_set_fullscreen(toplevel, nullptr);
    // This commit has no buffer on purpose: it asks for the first configure, and SurfaceConfigure
    // then draws.
    wl_surface_commit(r.surface);
    // Dispatch blocks until events arrive and runs the handlers on this thread. A lost connection
    // returns -1 and ends the loop like a close request, with exit status 0.
    while (r.running && wl_display_dispatch(display) != -1) {
    }
    return 0;
}
