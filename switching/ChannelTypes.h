#pragma once

#include <array>
#include <cstdint>
#include <string>

// A panel's choice, as its radio buttons and the settings file hold it; PanelAction
// (SwitchAction.h) names it in the action vocabulary that performs it.
enum class ChannelAction {
    ClickNormal,     // left button on the Left side, right button on the Right side
    Return,
    Space,
    Tab,
    HorizontalArrow, // Left arrow on the Left side, Right arrow on the Right side
    VerticalArrow,   // Up arrow on the Left side, Down arrow on the Right side
    Character,       // types the first character of the side's text
};

// Every action, in the order the panels list their buttons; the first six are also the
// settings file's codes "0" to "5", in that order.
inline constexpr std::array<ChannelAction, 7> ChannelActions = {
    ChannelAction::ClickNormal, ChannelAction::Return,          ChannelAction::Space,
    ChannelAction::Tab,         ChannelAction::HorizontalArrow, ChannelAction::VerticalArrow,
    ChannelAction::Character};

// The role in which a peak is judged and an action performed.
enum class ChannelSide { Left, Right };

struct ChannelSetting {
    ChannelAction action = ChannelAction::ClickNormal;
    std::u32string text; // the side's character field; only read for Character

    bool operator==(const ChannelSetting&) const = default;
};

// Each input channel's default threshold: loud when its peak is strictly greater.
inline constexpr std::int32_t TriggerThreshold = 30;
