#pragma once

#include "SessionInput.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A recording fake of the synthetic input and its reach: every operation is logged in
// order as one line of text, so tests compare whole event sequences.
class FakeSyntheticInput final : public SessionInput {
public:
    std::optional<Point> pointer = Point{0, 0};
    std::optional<Size> screen = Size{1280, 1024};
    // Characters the "layout" produces; a character not here gets a temporary key.
    std::map<char32_t, CharacterKey> layout;
    // Characters that cannot be typed at all (no key, and no temporary key either).
    std::set<char32_t> untypeable;
    Reach reach = Reach::Everywhere;
    // What "the person" holds down.
    std::set<Button> heldButtons;
    std::set<KeyCode> heldModifiers;
    std::string reachReason;
    std::vector<std::string> log;

    std::optional<Point> PointerPosition() override {
        log.push_back("pointer");
        return pointer;
    }
    std::optional<Size> ScreenSize() override {
        log.push_back("screen");
        return screen;
    }
    void ButtonTransition(Button button, bool down) override {
        const char* name = button == Button::Left     ? "left"
                           : button == Button::Middle ? "middle"
                                                      : "right";
        log.push_back(std::string(name) + (down ? " down" : " up"));
    }
    void Scroll(int notches) override { log.push_back("scroll " + std::to_string(notches)); }
    void MovePointer(int dx, int dy) override {
        log.push_back("move " + std::to_string(dx) + "," + std::to_string(dy));
    }
    void DropPendingMotion() override { log.push_back("drop motion"); }
    void KeyTransition(KeyCode key, bool down) override {
        log.push_back(std::string(down ? "press " : "release ") + std::to_string(key));
    }
    std::optional<CharacterKey> LookUpCharacter(char32_t character) override {
        log.push_back("lookup " + std::to_string(static_cast<std::uint32_t>(character)));
        if (auto found = layout.find(character); found != layout.end())
            return found->second;
        if (untypeable.contains(character))
            return std::nullopt;
        return CharacterKey{0x1000 + static_cast<KeyCode>(character), false, false};
    }
    bool ButtonHeld(Button button) override { return heldButtons.contains(button); }
    bool ModifierHeld(KeyCode modifier) override { return heldModifiers.contains(modifier); }
    Reach CheckReach(std::string& reason) override {
        reason = reachReason;
        return reach;
    }
    int askedAgain = 0;
    // What the program gave to hear the backend's notices.
    std::function<void()> reachChanged;
    std::function<void(char32_t)> cannotType;
    void AskAgain() override { ++askedAgain; }
    int askedOnPress = 0;
    bool AskAgainOnPress() override {
        ++askedOnPress;
        return true;
    }
    void OnReachChanged(std::function<void()> told) override { reachChanged = std::move(told); }
    void OnCannotType(std::function<void(char32_t)> told) override { cannotType = std::move(told); }
    // As a backend does when the desktop's answer changes.
    void ChangeReach(Reach now) {
        reach = now;
        if (reachChanged)
            reachChanged();
    }
};
