#pragma once

#include "SessionInput.h"

#include <memory>

// Synthetic input on compositors built on wlroots and its relatives (Sway, labwc,
// Wayfire, Hyprland, niri), through their virtual pointer (zwlr_virtual_pointer_v1) and
// virtual keyboard (zwp_virtual_keyboard_v1): button transitions at the pointer (never a
// motion) and keys by keycode in a keymap the program uploads. That keymap is the
// person's layout, as the compositor hands it to every client; a character the layout
// lacks is typed through the layout with that character added on an empty key, uploaded
// for its stroke; the person's layout goes back up half a second after it (X applications
// under Xwayland look the character up in the keymap of that later moment), or at the
// next stroke. Every key and button still down is released on destruction; a lost
// compositor ends the reach.
// Connects to the display in WAYLAND_DISPLAY. User-interface thread only.
class WlrootsSyntheticInput final : public SessionInput {
public:
    WlrootsSyntheticInput();
    ~WlrootsSyntheticInput() override;
    WlrootsSyntheticInput(const WlrootsSyntheticInput&) = delete;
    WlrootsSyntheticInput& operator=(const WlrootsSyntheticInput&) = delete;

    // Whether the compositor in WAYLAND_DISPLAY advertises both virtual-device managers:
    // one round trip on a connection of its own.
    static bool CompositorOffersVirtualInput();

    std::optional<Point> PointerPosition() override;
    std::optional<Size> ScreenSize() override;
    void ButtonTransition(Button button, bool down) override;
    void KeyTransition(KeyCode key, bool down) override;
    void Scroll(int notches) override;
    void MovePointer(int dx, int dy) override;
    std::optional<CharacterKey> LookUpCharacter(char32_t character) override;
    void OnCannotType(std::function<void(char32_t)> told) override;
    Reach CheckReach(std::string& reason) override;
    void OnReachChanged(std::function<void()> told) override;
    // What the program's own virtual devices hold: the compositor shows no client what
    // other devices hold.
    bool ButtonHeld(Button button) override;
    bool ModifierHeld(KeyCode modifier) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};
