#pragma once

#include <cstdint>
#include <string>

// What a side does when it fires.
enum class ChannelAction {
    ClickNormal,     // left button on the Left side, right button on the Right side
    Return,
    Space,
    Tab,
    HorizontalArrow, // Left arrow on the Left side, Right arrow on the Right side
    VerticalArrow,   // Up arrow on the Left side, Down arrow on the Right side
    Character,       // types the first character of the side's text
};

// The role in which a peak is judged and an action performed.
enum class ChannelSide { Left, Right };

struct ChannelSetting {
    ChannelAction action = ChannelAction::ClickNormal;
    std::u32string text; // the side's character field; only read for Character

    bool operator==(const ChannelSetting&) const = default;
};

// A channel is loud in a block when its peak is strictly greater than this.
inline constexpr std::int32_t TriggerThreshold = 30;
