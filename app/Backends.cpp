#include "Backends.h"

#include "CaptureLog.h"
#include "GnomeRemoteDesktop.h"
#include "Options.h"
#include "PipeWireWaveIn.h"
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

namespace {

enum class CaptureBackend { PipeWire, Pulse };

// The sound server's own API where PipeWire answers (no PulseAudio layer in the path),
// else the PulseAudio API, unless the options file names one: `captureBackend` = auto |
// pipewire | pulse. Said in the log with its reason, since the two differ in latency and
// cost.
CaptureBackend PickCaptureBackend(const QString& choice) {
    if (choice == QLatin1String("pipewire")) {
        qCInfo(lcCapture) << "sound input through PipeWire: chosen in the options file";
        return CaptureBackend::PipeWire;
    }
    if (choice == QLatin1String("pulse")) {
        qCInfo(lcCapture) << "sound input through the PulseAudio API: chosen in the options file";
        return CaptureBackend::Pulse;
    }
    if (!choice.isEmpty() && choice != QLatin1String("auto"))
        qCWarning(lcCapture).noquote()
            << "captureBackend" << choice << "is not auto, pipewire or pulse: taken as auto";
    if (PipeWireWaveInDriver::ServerAnswers()) {
        qCInfo(lcCapture) << "sound input through PipeWire: its server answers";
        return CaptureBackend::PipeWire;
    }
    qCInfo(lcCapture) << "sound input through the PulseAudio API: no PipeWire server answers";
    return CaptureBackend::Pulse;
}

} // namespace

std::unique_ptr<WaveInDriver> CreateWaveInDriver(const Options& options) {
    const QString choice = options.Text(QStringLiteral("captureBackend")).trimmed().toLower();
    if (PickCaptureBackend(choice) == CaptureBackend::PipeWire)
        return std::make_unique<PipeWireWaveInDriver>();
    return std::make_unique<PulseWaveInDriver>();
}
