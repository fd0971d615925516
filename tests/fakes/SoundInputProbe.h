#pragma once

#include "SoundInput.h"

#include <cstdint>

// What tests see of a SoundInput's blocks beyond what the program asks of it: whether the
// blocks are held, and their bytes.
struct SoundInputProbe {
    static bool Allocated(const SoundInput& capture) {
        return capture.soundBuffer1_ && capture.soundBuffer2_;
    }
    // Block 1 or 2, all of its SoundBufferLength bytes; null while not held.
    static std::uint8_t* SoundBuffer(const SoundInput& capture, int which) {
        return which == 1 ? capture.soundBuffer1_.get() : capture.soundBuffer2_.get();
    }
};
