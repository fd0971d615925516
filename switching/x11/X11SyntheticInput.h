#pragma once

#include "SessionInput.h"

#include <chrono>
#include <memory>
#include <string>

// Synthetic input on an X display through the XTEST extension: button, wheel and key
// transitions, relative pointer motion (a click never moves the pointer), the default
// screen's size, the pointer position,
// and keys looked up in the current XKB layout. A character no key produces is typed
// through a spare keycode bound to its keysym; the binding is undone once the receiving
// application can have looked the keysym up (see SpareKeyGrace), and always on
// destruction. X errors never end the program: a failed call is reported on standard
// error and the action is dropped, with every press released. User-interface thread only.
class X11SyntheticInput final : public SessionInput {
public:
    // How long a spare keycode keeps its binding after its stroke. Applications look a
    // keysym up when they handle the event, not when it was sent, and reload the map on
    // each change notice, so the old map must stay until a busy receiver has caught up.
    static constexpr std::chrono::milliseconds SpareKeyGrace{500};

    // Opens `displayName`, or the display in DISPLAY when empty. A display that cannot
    // be opened now is tried again by CheckReach.
    explicit X11SyntheticInput(std::string displayName = {});
    ~X11SyntheticInput() override;
    X11SyntheticInput(const X11SyntheticInput&) = delete;
    X11SyntheticInput& operator=(const X11SyntheticInput&) = delete;

    std::optional<Point> PointerPosition() override;
    std::optional<Size> ScreenSize() override;
    void ButtonTransition(Button button, bool down) override;
    void KeyTransition(KeyCode key, bool down) override;
    void Scroll(int notches) override;
    void MovePointer(int dx, int dy) override;
    std::optional<CharacterKey> LookUpCharacter(char32_t character) override;
    Reach CheckReach(std::string& reason) override;
    // Read from the server: the core pointer's buttons, the core keyboard's modifiers
    // (pressed or latched, by any device).
    bool ButtonHeld(Button button) override;
    bool ModifierHeld(KeyCode modifier) override;

    // Undoes every spare-keycode binding whose grace has passed (all of them when
    // `now` is set). Also runs on its own at the next operation and from a timer when
    // the thread has a Qt event loop. Returns how many bindings are still in place.
    int RestoreSpareKeys(bool now = false);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The backend the program uses on X11.
std::unique_ptr<SessionInput> CreateX11SyntheticInput();
