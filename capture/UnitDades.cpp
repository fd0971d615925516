/*
 * Restores the shared capture defaults.
 */
#include "UnitDades.h"

namespace UnitDades {

void ResetToInitialValues() {
    // An open scales this in place: 256 becomes 2048 bytes.
    BufferBaseLength = 256;
    ChannelCount = 2;
    BitsPerSample = 16;
    SampleRate = 22050;
    FramesPerBlock = 256;
    LeftSamples.fill(0);
    RightSamples.fill(0);
}

} // namespace UnitDades
