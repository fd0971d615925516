#pragma once

#include <functional>
#include <memory>

struct xkb_keymap;

// The keymap the compositor hands every client on wl_keyboard.keymap: the layout that
// turns the keysyms we send into keys. Connects to the display in WAYLAND_DISPLAY on
// its own and follows later keymaps (a layout switched in the settings) while a Qt
// event loop runs. User-interface thread only.
class CompositorKeymap {
public:
    CompositorKeymap();
    ~CompositorKeymap();
    CompositorKeymap(const CompositorKeymap&) = delete;
    CompositorKeymap& operator=(const CompositorKeymap&) = delete;

    // The keymap now, without taking a reference; null while the compositor has sent
    // none (no display, or a seat without a keyboard yet).
    xkb_keymap* Keymap() const;
    // Runs after each new keymap.
    void OnChange(std::function<void()> changed);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};
