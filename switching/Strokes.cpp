#include "Strokes.h"

void StrokeKey(SyntheticInput& input, SyntheticInput::KeyCode key) {
    HeldKeys held(input);
    held.Press(key);
}

// The key is looked up once, so the key released is always the key pressed.
void StrokeCharacter(SyntheticInput& input, char32_t character) {
    const auto key = input.LookUpCharacter(character);
    if (!key)
        return;
    // The held state is read before anything is pressed.
    const bool shiftHeld = key->shift && input.ModifierHeld(VirtualKey::Shift);
    const bool altGrHeld = key->altGr && input.ModifierHeld(VirtualKey::AltGr);
    HeldKeys held(input);
    if (key->shift)
        held.PressModifier(VirtualKey::Shift, shiftHeld);
    if (key->altGr)
        held.PressModifier(VirtualKey::AltGr, altGrHeld);
    held.Press(key->key);
}

void Click(SyntheticInput& input, SyntheticInput::Button button) {
    // A button the person holds (a drag) is left alone: pressing it again does nothing
    // and releasing it would end their drag.
    if (input.ButtonHeld(button))
        return;
    input.ButtonTransition(button, true);
    input.ButtonTransition(button, false);
}
