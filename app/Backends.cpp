#include "Backends.h"

#include "GnomeRemoteDesktop.h"
#include "Options.h"
#include "PulseWaveIn.h"
#include "WaylandSyntheticInput.h"
#include "X11SyntheticInput.h"

#include <cstdlib>
#include <string_view>

bool IsWaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::string_view(type) == "wayland");
}

std::unique_ptr<SyntheticInput> CreateSessionInput(const Options& options) {
    if (!IsWaylandSession())
        return CreateX11SyntheticInput();
    const bool gnome = options.Flag(QString::fromLatin1(GnomeRemoteDesktopKey));
    return std::make_unique<WaylandSyntheticInput>(
        gnome ? WaylandSyntheticInput::Service::GnomeCompositor
              : WaylandSyntheticInput::Service::Portal);
}

std::unique_ptr<WaveInDriver> CreateWaveInDriver(const Options&) {
    return std::make_unique<PulseWaveInDriver>();
}
