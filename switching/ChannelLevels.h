#pragma once

#include <array>
#include <cstdint>
#include <optional>

// What one input channel's block peaks tell a person tuning its switch: the highest peak
// of the last press, the level at rest, and a sound that rose near the threshold without
// passing it. Plain values, fed one block at a time.
class ChannelLevels {
public:
    // At-rest blocks the quiet level is taken over: about 3 s of the program's blocks.
    static constexpr int QuietBlocks = 32;

    struct Heard {
        // The last press's peak rose (a press began or went higher) or the press ended.
        bool pressChanged = false;
        // A sound under the threshold has just ended: its highest peak.
        std::optional<std::int32_t> underThreshold;
    };

    // One block's peak (0..128) against the channel's threshold: a press while above it,
    // as the latch and the light count it.
    Heard Block(std::int32_t peak, std::int32_t threshold);
    // Forgets everything heard.
    void Reset() { *this = ChannelLevels(); }

    // The highest peak of the press under way or of the last one.
    std::optional<std::int32_t> LastPress() const { return lastPress_; }
    bool Pressed() const { return pressed_; }
    // The median of the last QuietBlocks peaks at rest (not pressed): the room and the
    // line, not a sound now and then. Unset before any.
    std::optional<std::int32_t> Quiet() const;
    // The least peak that counts as a sound for an under-threshold report.
    std::int32_t SoundLevel(std::int32_t threshold) const;

private:
    static constexpr int Levels = 129;

    std::optional<std::int32_t> lastPress_;
    bool pressed_ = false;
    // The run of blocks at or above the sound level under way: its peak, and whether a
    // press was part of it (then it was no missed sound: the press's rise or its fall).
    std::optional<std::int32_t> soundPeak_;
    bool soundHadPress_ = false;
    std::array<std::uint8_t, QuietBlocks> rest_{}; // a ring of the last peaks at rest
    int restCount_ = 0;
    int restNext_ = 0;
    std::array<std::uint8_t, Levels> restCounts_{}; // how many of the ring are at each level
};
