#include "Backends.h"

#include "CaptureLog.h"
#include "GnomeRemoteDesktop.h"
#include "InputLog.h"
#include "Options.h"
#include "PipeWireWaveIn.h"
#include "PulseWaveIn.h"
#include "WaylandSyntheticInput.h"
#include "WlrootsSyntheticInput.h"
#include "X11SyntheticInput.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>
#include <cstdlib>
#include <string_view>

namespace {

enum class InputPath { Portal, Virtual, X11 };

// The options file's `inputBackend`: auto (or unset, or anything else) picks by the session.
std::optional<InputPath> ChosenInputPath(const QString& value) {
    if (value == QLatin1String("portal"))
        return InputPath::Portal;
    if (value == QLatin1String("virtual"))
        return InputPath::Virtual;
    if (value == QLatin1String("x11"))
        return InputPath::X11;
    return std::nullopt;
}

// On Wayland the portal wherever a remote-desktop portal answers, else the virtual
// devices where the compositor offers them, else the portal again, whose absence the
// window then names.
InputPath DecideWaylandPath(bool portalAnswers, bool virtualOffered) {
    return !portalAnswers && virtualOffered ? InputPath::Virtual : InputPath::Portal;
}

// Whether the desktop portal offers a remote desktop with a keyboard and a pointer. Asked
// only where the compositor offers virtual devices too, once at start-up, and bounded:
// a portal being started for the question answers in time or is not waited for.
bool RemoteDesktopPortalAnswers() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage getAll = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    getAll << QStringLiteral("org.freedesktop.portal.RemoteDesktop");
    const QDBusReply<QVariantMap> reply = bus.call(getAll, QDBus::Block, 400);
    if (!reply.isValid())
        return false;
    constexpr unsigned KeyboardAndPointer = 1 | 2;
    return reply.value().value(QStringLiteral("version")).toUInt() >= 1 &&
           (reply.value().value(QStringLiteral("AvailableDeviceTypes")).toUInt() &
            KeyboardAndPointer) == KeyboardAndPointer;
}

} // namespace

bool IsWaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::string_view(type) == "wayland");
}

std::unique_ptr<SessionInput> CreateSessionInput(const Options& options) {
    const QString choice = options.Text(QStringLiteral("inputBackend"), QStringLiteral("auto"));
    std::optional<InputPath> path = ChosenInputPath(choice);
    if (!path && choice != QLatin1String("auto"))
        qCWarning(lcInput).noquote()
            << "inputBackend" << choice << "is not auto, portal, virtual or x11: auto";
    if (!path && !IsWaylandSession())
        path = InputPath::X11;
    if (!path) {
        const bool offered = WlrootsSyntheticInput::CompositorOffersVirtualInput();
        path = DecideWaylandPath(offered && RemoteDesktopPortalAnswers(), offered);
    }
    const bool gnome = options.Flag(QString::fromLatin1(GnomeRemoteDesktopKey));
    switch (*path) {
    case InputPath::X11:
        qCInfo(lcInput, "clicks and keys through XTest on the X display");
        return CreateX11SyntheticInput();
    case InputPath::Virtual:
        qCInfo(lcInput, "clicks and keys through the compositor's virtual pointer and keyboard");
        return std::make_unique<WlrootsSyntheticInput>();
    case InputPath::Portal:
        break;
    }
    qCInfo(lcInput, gnome ? "clicks and keys through GNOME's remote desktop"
                          : "clicks and keys through the desktop's remote-desktop portal");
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
