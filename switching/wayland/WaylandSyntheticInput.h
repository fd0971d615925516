#pragma once

#include "SessionInput.h"

#include <QDBusConnection>
#include <QObject>
#include <filesystem>
#include <memory>

// Synthetic input on a Wayland desktop, through the desktop's remote-desktop service over
// D-Bus: button transitions at the pointer (never a motion) and keysyms, which the
// compositor maps to keys of its own layout. A session is asked for at construction; the
// desktop may ask the person first, for minutes: nothing here waits for it, and events
// meanwhile are dropped (never replayed later). The service and the session are watched:
// when either goes, the reach changes at once, and a new session is opened as soon as the
// desktop offers one. A service that is gone or silent, or whose back end is gone when it
// refuses, is not answering, which is no refusal. Characters are checked against the
// compositor's keymap: a dead-key sequence types what the layout composes, and a character
// it cannot type at all is reported (OnCannotType), never sent. Every key and button still
// down is released before its session is closed, on destruction too, which waits for that
// within a bounded time while dispatching events. User-interface thread only; no call
// blocks on the desktop.
class WaylandSyntheticInput final : public QObject, public SessionInput {
    Q_OBJECT

public:
    // The kind of session asked for (PortalSession, GnomeSession).
    enum class Service {
        Portal,          // org.freedesktop.portal.RemoteDesktop: any desktop, asks the person
        GnomeCompositor, // org.gnome.Mutter.RemoteDesktop: GNOME only, asks nobody
    };

    // The portal's restore token lives in `stateDir` (DefaultStateDir() in the program).
    explicit WaylandSyntheticInput(Service service,
                                   QDBusConnection bus = QDBusConnection::sessionBus(),
                                   std::filesystem::path stateDir = DefaultStateDir());
    ~WaylandSyntheticInput() override;
    WaylandSyntheticInput(const WaylandSyntheticInput&) = delete;
    WaylandSyntheticInput& operator=(const WaylandSyntheticInput&) = delete;

    // $XDG_STATE_HOME/quilmaro, or ~/.local/state/quilmaro when that variable is unset.
    static std::filesystem::path DefaultStateDir();

    std::optional<Point> PointerPosition() override;
    std::optional<Size> ScreenSize() override;
    void ButtonTransition(Button button, bool down) override;
    void Scroll(int notches) override;
    void MovePointer(int dx, int dy) override;
    void DropPendingMotion() override;
    void KeyTransition(KeyCode key, bool down) override;
    std::optional<CharacterKey> LookUpCharacter(char32_t character) override;
    void OnCannotType(std::function<void(char32_t)> told) override;
    Reach CheckReach(std::string& reason) override;
    void AskAgain() override;
    bool AskAgainOnPress() override;
    void OnReachChanged(std::function<void()> told) override;

private slots:
    void NameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    // Learns which of the portal's back ends own their names now.
    void ListBackEnds();

    struct State;
    std::unique_ptr<State> state_;
};
