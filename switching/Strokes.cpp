#include "Strokes.h"

#include <cmath>

namespace {

// A pixel coordinate on the 0..65535 scale across the screen: the factor is formed
// first and the product rounded to nearest, halves to even (the default rounding mode).
int ScaleToAbsolute(int pixel, int extent) {
    if (extent <= 0)
        return 0;
    return static_cast<int>(std::nearbyint(pixel * (65535.0 / extent)));
}

} // namespace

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
    // With no readable position the click still acts where the pointer is: no motion
    // is ever requested, the coordinates are only carried along.
    const SyntheticInput::Point pointer = input.PointerPosition().value_or(SyntheticInput::Point{});
    const SyntheticInput::Size screen = input.ScreenSize();
    const int x = ScaleToAbsolute(pointer.x, screen.width);
    const int y = ScaleToAbsolute(pointer.y, screen.height);
    input.ButtonTransition(button, true, x, y);
    input.ButtonTransition(button, false, x, y);
}
