#pragma once

#include <memory>

class Options;
class SessionInput;
class WaveInDriver;

// The one place that picks the platform backends; nothing else names a backend.

// Whether the program runs in a Wayland session: WAYLAND_DISPLAY is set, or
// XDG_SESSION_TYPE says wayland.
bool IsWaylandSession();

// The synthetic input for this session: on Wayland the desktop's remote-desktop service
// (the portal, or GNOME's own interface when the person chose it), XTest on X11.
std::unique_ptr<SessionInput> CreateSessionInput(const Options& options);

// The system's wave input.
std::unique_ptr<WaveInDriver> CreateWaveInDriver(const Options& options);
