#pragma once

#include <functional>
#include <string>

// The reach: whether the events of a backend's SyntheticInput get through to the desktop's
// applications, and the desktop's leave for them (asked, refused, ended, asked again).
// Every call is made on the user-interface thread; none waits for the desktop.
class InputReach {
public:
    // How far synthetic input can reach on this system.
    enum class Reach {
        Everywhere,   // every application receives the events
        Nowhere,      // no display or no injection extension: nothing can be sent
        Asking,       // the desktop is asking the person for leave; nothing is sent meanwhile
        Refused,      // the desktop or the person refused leave; AskAgain may ask again
        Ended,        // the desktop ended the leave it gave; AskAgain may ask again
        NotAnswering, // the desktop's service is gone or silent: asked again by itself, and
                      // by AskAgain
        NoPortal,     // a Wayland desktop without a usable remote-desktop portal
    };

    virtual ~InputReach() = default;

    // Whether events reach anything, with a one-line technical reason (English, for the
    // log) when not Everywhere. Asks nobody anything.
    virtual Reach CheckReach(std::string& reason) = 0;
    // Asks the desktop again for leave after Refused, Ended or NotAnswering; does nothing
    // otherwise.
    virtual void AskAgain() {}
    // A switch pressed while nothing reaches the desktop: asks again as AskAgain does, and
    // also after a question left unanswered, but at most once every few seconds (a held
    // or bouncing switch never floods the desktop with questions). True when it asked.
    virtual bool AskAgainOnPress() { return false; }
    // Where the backend says, on the user-interface thread, that CheckReach may answer
    // otherwise now; replaces any earlier one.
    virtual void OnReachChanged(std::function<void()>) {}
};
