#pragma once

#include "InputReach.h"

#include <optional>

// What the person is to be told when the desktop's answer about its leave comes.
enum class PermissionNotice {
    None,
    Granted,      // clicks and keys get through again: an earlier notice is withdrawn
    Refused,      // the desktop or the person refused leave
    Ended,        // the desktop ended the leave it gave
    NotAnswering, // the desktop's service is gone or silent, not a refusal
    NoPortal,     // a Wayland desktop without a remote-desktop portal: told once
};

// The desktop's leave to send clicks and keys, as the input last told it, and when to ask
// for it again: a Run chosen by hand asks after a refusal or an end; a switch pressed
// while nothing gets through asks at the input's own pace, since a person with two
// switches has no other way to ask; the desktop's own question, while on the screen, is
// never asked over. No Qt objects: the listening controller feeds it the input's notices,
// Run and the presses.
class DesktopPermission {
public:
    using Reach = InputReach::Reach;

    // Reads the reach at once. `input` must outlive it.
    explicit DesktopPermission(InputReach& input);

    // As last told.
    Reach Current() const { return reach_; }
    bool Permitted() const { return reach_ == Reach::Everywhere; }

    // The input says its answer may have changed: reads it again.
    PermissionNotice Recheck();
    // Run is chosen: reads the reach afresh (its technical reason to the log) and asks
    // again after a refusal, an end or silence. nullopt: Run may go on; else why it may not
    // (Nowhere, NoPortal): nothing could be sent at all.
    std::optional<Reach> BeforeRun();
    // A switch press that nothing let through: asks again, at the input's pace.
    void Pressed();

private:
    InputReach& input_;
    Reach reach_;
    bool toldNoPortal_ = false;
};
