#pragma once

#include "UnitDades.h"

// Puts every capture parameter and both sample arrays back to their values at program
// start, so that each test begins where the program does whatever the one before left.
inline void ResetUnitDades() {
    UnitDades::BufferBaseLength = 256;
    UnitDades::ChannelCount = 2;
    UnitDades::BitsPerSample = 16;
    UnitDades::SampleRate = 22050;
    UnitDades::FramesPerBlock = 256;
    UnitDades::LeftSamples.fill(0);
    UnitDades::RightSamples.fill(0);
}
