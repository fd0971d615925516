#pragma once

#include "SyntheticInput.h"

#include <array>
#include <cstddef>

// The event sequences every action is built of. Whatever happens, every key pressed is
// released before a stroke returns, the last pressed first, so modifiers go up after
// the key they modify; what the person already holds is neither pressed nor released.

// Keys held during one stroke, released in reverse order when it ends.
class HeldKeys {
public:
    explicit HeldKeys(SyntheticInput& input) : input_(input) {}
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;
    ~HeldKeys() {
        while (count_ > 0)
            input_.KeyTransition(keys_[--count_], false);
    }

    void Press(SyntheticInput::KeyCode key) {
        if (count_ == keys_.size())
            return; // more keys than any combination has: the rest is not pressed
        input_.KeyTransition(key, true);
        keys_[count_++] = key;
    }
    // A modifier the person already holds (read before the stroke pressed anything) is
    // theirs: neither pressed nor released here; nor is one this stroke pressed already.
    void PressModifier(SyntheticInput::KeyCode modifier, bool heldAlready) {
        if (!heldAlready && !Holds(modifier))
            Press(modifier);
    }
    bool Holds(SyntheticInput::KeyCode key) const {
        for (std::size_t i = 0; i < count_; ++i)
            if (keys_[i] == key)
                return true;
        return false;
    }

private:
    SyntheticInput& input_;
    // Control, Alt, Shift, Super, AltGr and the key itself, with room to spare.
    std::array<SyntheticInput::KeyCode, 8> keys_{};
    std::size_t count_ = 0;
};

// One key down and up.
void StrokeKey(SyntheticInput& input, SyntheticInput::KeyCode key);
// Types `character` with the modifiers its own key needs in the current layout.
void StrokeCharacter(SyntheticInput& input, char32_t character);
// A press and release of `button` where the pointer is; nothing while the person holds it.
void Click(SyntheticInput& input, SyntheticInput::Button button);
