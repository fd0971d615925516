#include "WaylandSyntheticInput.h"

#include "CharacterKeysyms.h"
#include "CompositorKeymap.h"
#include "InputLog.h"
#include "KeySymbols.h"
#include "SessionEvents.h"
#include "XkbHandles.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

using Keysym = CharacterKeysyms::Keysym;
using KeyCode = SyntheticInput::KeyCode;

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString RemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString PortalRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString PortalSession = QStringLiteral("org.freedesktop.portal.Session");
const QString MutterService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString MutterPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString MutterSession = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

constexpr unsigned DeviceKeyboard = 1;
constexpr unsigned DevicePointer = 2;
constexpr unsigned PersistUntilRevoked = 2;
constexpr unsigned ResponseSuccess = 0;
constexpr unsigned ResponseCancelled = 1; // the person's answer
// Codes handed out by LookUpCharacter: this base plus an index into the sequences.
constexpr KeyCode SequenceBase = 0x100;

// KDE Plasma 5.27's portal back end reads the compositor's keymap only when it is given
// its first keysym, and looks that one up in a US layout: on another layout the first key
// after it started was lost or typed as another character (@ as " on a Spanish layout,
// with Shift left down). A new session on KDE therefore first gives it NoSymbol, which is
// on no key and types nothing, and sends nothing else until the keymap has had time to
// come: on the test rig it came before the next event even with no wait (10 of 10);
// 100 ms is a margin for a busy desktop, and delays only a press in a session's first
// moment.
constexpr Keysym NoSymbol = 0;
constexpr auto KeymapSettle = std::chrono::milliseconds(100);
// What the program's end may wait for the releases and the session's close.
constexpr auto EndBudget = std::chrono::milliseconds(1500);
// The least time between two questions the program asks by itself or at a switch press.
constexpr auto AskInterval = std::chrono::seconds(5);
// How long after a refusal by a service that has just come back it is asked again.
constexpr auto RetryDelay = std::chrono::seconds(1);

// Whether `name` is a portal back end that serves the desktops named in
// XDG_CURRENT_DESKTOP (such as "org.freedesktop.impl.portal.desktop.gnome" on GNOME); any
// back end when the desktop is not named.
bool ServesThisDesktop(const QString& name, const QString& currentDesktops) {
    static const QString prefix = QStringLiteral("org.freedesktop.impl.portal.desktop.");
    if (!name.startsWith(prefix))
        return false;
    const QString backEnd = name.mid(prefix.size());
    const QStringList desktops =
        currentDesktops.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.isEmpty() || desktops.contains(backEnd);
}

bool OnKde() {
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP")
        .split(QLatin1Char(':'), Qt::SkipEmptyParts)
        .contains(QLatin1String("KDE"), Qt::CaseInsensitive);
}

} // namespace

// One portal request: the answer comes as the Response signal of a Request object whose
// path the caller knows beforehand, so the subscription is made before the call.
class PortalRequestWatch : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(unsigned code, const QVariantMap& results)>;
    PortalRequestWatch(QDBusConnection bus, QString path, Done done, QObject* parent)
        : QObject(parent), bus_(std::move(bus)), path_(std::move(path)), done_(std::move(done)) {
        // Any sender: the portal may be activated by this very call.
        bus_.connect(QString(), path_, PortalRequest, QStringLiteral("Response"), this,
                     SLOT(Respond(uint, QVariantMap)));
    }
    ~PortalRequestWatch() override {
        bus_.disconnect(QString(), path_, PortalRequest, QStringLiteral("Response"), this,
                        SLOT(Respond(uint, QVariantMap)));
    }
    // The call itself failed: no Response will come.
    void Fail() { Finish(2, {}); }

public slots:
    void Respond(uint code, const QVariantMap& results) { Finish(code, results); }

private:
    void Finish(unsigned code, const QVariantMap& results) {
        if (!done_)
            return;
        const Done done = std::exchange(done_, nullptr);
        deleteLater();
        done(code, results);
    }

    QDBusConnection bus_;
    QString path_;
    Done done_;
};

// One remote-desktop session: its object path, its events in order (SessionEvents paces
// them), and the keys and buttons its events hold down.
class RemoteSession : public QObject {
public:
    using Service = WaylandSyntheticInput::Service;

    RemoteSession(QDBusConnection bus, Service service, QString path, QObject* parent)
        : QObject(parent), bus_(std::move(bus)), service_(service), path_(std::move(path)),
          events_([this](const QDBusMessage& call, SessionEvents::Answered answered) {
              auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
              connect(watcher, &QDBusPendingCallWatcher::finished, this,
                      [answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                          w->deleteLater();
                          answered(w->isError() ? w->error() : QDBusError());
                      });
          }) {
        events_.failed = [this](const QDBusError& error) {
            if (failed)
                failed(error);
        };
    }

    const QString& Path() const { return path_; }
    bool Closing() const { return events_.Closing(); }
    // Runs when an event is refused, unless the session is closing.
    std::function<void(const QDBusError&)> failed;

    void Key(Keysym keysym, bool down,
             std::chrono::milliseconds gapAfter = SessionEvents::EventGap) {
        if (service_ == Service::Portal)
            Push(QStringLiteral("NotifyKeyboardKeysym"),
                 {static_cast<int>(keysym), static_cast<unsigned>(down ? 1 : 0)}, gapAfter);
        else
            Push(QStringLiteral("NotifyKeyboardKeysym"), {static_cast<unsigned>(keysym), down},
                 gapAfter);
    }
    void Button(int code, bool down) {
        if (service_ == Service::Portal)
            Push(QStringLiteral("NotifyPointerButton"),
                 {code, static_cast<unsigned>(down ? 1 : 0)});
        else
            Push(QStringLiteral("NotifyPointerButton"), {code, down});
    }

    // Turns the wheel: axis 0 is the vertical one; positive steps scroll down.
    void Scroll(int notches) { Push(QStringLiteral("NotifyPointerAxisDiscrete"), {0u, notches}); }
    void Move(int dx, int dy) {
        events_.PushMotion(Call(service_ == Service::Portal
                                    ? QStringLiteral("NotifyPointerMotion")
                                    : QStringLiteral("NotifyPointerMotionRelative"),
                                {static_cast<double>(dx), static_cast<double>(dy)}));
    }
    void DropMotions() { events_.DropMotions(); }

    // Has the desktop read its keymap before any key goes out (see NoSymbol).
    void ReadKeymapFirst() { Key(NoSymbol, false, KeymapSettle); }

    // Presses `keysym` and keeps it in mind until Unpress.
    void Press(Keysym keysym) {
        heldKeys_.push_back(keysym);
        Key(keysym, true);
    }
    // Releases `keysym`; nothing when this session never pressed it.
    void Unpress(Keysym keysym) {
        const auto held = std::find(heldKeys_.rbegin(), heldKeys_.rend(), keysym);
        if (held == heldKeys_.rend())
            return;
        heldKeys_.erase(std::next(held).base());
        Key(keysym, false);
    }
    void PressButton(int code) {
        if (std::find(heldButtons_.begin(), heldButtons_.end(), code) != heldButtons_.end())
            return;
        heldButtons_.push_back(code);
        Button(code, true);
    }
    void UnpressButton(int code) {
        const auto held = std::find(heldButtons_.begin(), heldButtons_.end(), code);
        if (held == heldButtons_.end())
            return;
        heldButtons_.erase(held);
        Button(code, false);
    }

    // Releases what is held, last pressed first, then closes the session; `closed` runs
    // once the desktop has answered the close (or refused it).
    void Close(std::function<void()> closed) {
        if (events_.Closing())
            return;
        while (!heldButtons_.empty()) {
            Button(heldButtons_.back(), false);
            heldButtons_.pop_back();
        }
        while (!heldKeys_.empty()) {
            Key(heldKeys_.back(), false);
            heldKeys_.pop_back();
        }
        events_.Close(service_ == Service::Portal
                          ? QDBusMessage::createMethodCall(PortalService, path_, PortalSession,
                                                           QStringLiteral("Close"))
                          : QDBusMessage::createMethodCall(MutterService, path_, MutterSession,
                                                           QStringLiteral("Stop")),
                      std::move(closed));
    }
    // The desktop has ended the session: nothing more can go out, and what it held is
    // the desktop's to release.
    void Drop() {
        events_.Drop();
        heldKeys_.clear();
        heldButtons_.clear();
    }

private:
    QDBusMessage Call(const QString& method, QList<QVariant> arguments) const {
        const bool portal = service_ == Service::Portal;
        QDBusMessage call =
            portal
                ? QDBusMessage::createMethodCall(PortalService, PortalPath, RemoteDesktop, method)
                : QDBusMessage::createMethodCall(MutterService, path_, MutterSession, method);
        if (portal) {
            arguments.prepend(QVariantMap());
            arguments.prepend(QVariant::fromValue(QDBusObjectPath(path_)));
        }
        call.setArguments(arguments);
        return call;
    }
    void Push(const QString& method, QList<QVariant> arguments,
              std::chrono::milliseconds gapAfter = SessionEvents::EventGap) {
        events_.Push(Call(method, std::move(arguments)), gapAfter);
    }

    QDBusConnection bus_;
    Service service_;
    QString path_;
    SessionEvents events_;
    std::vector<Keysym> heldKeys_; // in the order pressed
    std::vector<int> heldButtons_;
};

struct WaylandSyntheticInput::State {
    enum class Phase { Asking, Started, Refused, Ended, NoPortal };

    WaylandSyntheticInput* owner = nullptr;
    Service service = Service::Portal;
    QDBusConnection bus;
    std::filesystem::path stateDir;
    Listener listener;

    Phase phase = Phase::Asking;
    std::string reason;           // the technical detail behind the phase
    bool refusedByPerson = false; // Refused by the person's answer, not by a failure
    int retriesLeft = 0;          // the desktop's refusals retried since its service came back
    int attempt = 0;              // answers to an older attempt are ignored
    unsigned portalVersion = 0;
    unsigned requestCount = 0;
    QElapsedTimer sinceAsked; // since the last Begin
    QTimer reopen;            // opens a new session after the old one has gone

    // The session of the current attempt, once the desktop named it; those being closed
    // (each deletes itself once closed), and what runs when the last of them is.
    RemoteSession* session = nullptr;
    std::vector<RemoteSession*> closing;
    std::function<void()> allClosed;

    std::vector<std::vector<Keysym>> sequences; // by code - SequenceBase

    CompositorKeymap compositorKeymap;
    std::unique_ptr<xkb_keymap, KeymapUnref> fallbackKeymap;
    std::unique_ptr<xkb_compose_table, ComposeUnref> compose{NewLocaleComposeTable()};
    std::unique_ptr<CharacterKeysyms> characters;

    State(QDBusConnection connection) : bus(std::move(connection)) {}

    std::filesystem::path TokenFile() const { return stateDir / "restore-token"; }
    QString ReadToken() const;
    void StoreToken(const QString& token) const;

    void Begin();
    void BeginPortal(int forAttempt);
    void BeginMutter(int forAttempt);
    void Request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                 PortalRequestWatch::Done done);
    RemoteSession* Adopt(const QString& path);
    void Unwatch(const RemoteSession& which);
    void CloseSession(RemoteSession* which);
    void CloseSession() { CloseSession(session); }
    void ForgetSession();
    void Lost(std::string why);
    void Enter(Phase next, std::string why);
    void Refuse(unsigned response, std::string why);
    bool Started() const { return phase == Phase::Started && session; }
    CharacterKeysyms& Characters();
};

QString WaylandSyntheticInput::State::ReadToken() const {
    QFile file(QString::fromStdString(TokenFile().string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

void WaylandSyntheticInput::State::StoreToken(const QString& token) const {
    // A token serves once: the new one replaces it, and none is kept when none came.
    const QString path = QString::fromStdString(TokenFile().string());
    if (token.isEmpty()) {
        QFile::remove(path);
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(stateDir, error);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(token.toUtf8()) < 0 || !file.commit())
        qCWarning(lcInput, "the desktop's permission cannot be kept in %s", TokenFile().c_str());
}

void WaylandSyntheticInput::State::Enter(Phase next, std::string why) {
    const bool changed = phase != next;
    phase = next;
    refusedByPerson = false;
    reason = std::move(why);
    if (changed && !reason.empty())
        qCWarning(lcInput, "%s", reason.c_str());
    if (changed && listener.reachChanged)
        listener.reachChanged();
}

void WaylandSyntheticInput::State::Refuse(unsigned response, std::string why) {
    Enter(Phase::Refused, why + " (response " + std::to_string(response) + ")");
    refusedByPerson = response == ResponseCancelled;
    // A back end just started may refuse a session before it is ready: asked again a
    // little later, a few times.
    if (!refusedByPerson && retriesLeft > 0) {
        --retriesLeft;
        reopen.start(RetryDelay);
    }
}

RemoteSession* WaylandSyntheticInput::State::Adopt(const QString& path) {
    auto* adopted = new RemoteSession(bus, service, path, owner);
    if (service == Service::Portal)
        bus.connect(QString(), path, PortalSession, QStringLiteral("Closed"), owner,
                    SLOT(PortalSessionClosed(QVariantMap)));
    else
        bus.connect(QString(), path, MutterSession, QStringLiteral("Closed"), owner,
                    SLOT(SessionClosed()));
    // A refused event: the session is no good any more. It is closed (after its releases)
    // and a new one opened, whichever session the answer belongs to.
    adopted->failed = [this, adopted](const QDBusError& error) {
        qCWarning(lcInput, "an event was refused: %s", qUtf8Printable(error.message()));
        const bool current = adopted == session;
        CloseSession(adopted);
        if (current)
            Lost("the desktop refused an event: " + error.message().toStdString());
    };
    return adopted;
}

void WaylandSyntheticInput::State::Unwatch(const RemoteSession& which) {
    if (service == Service::Portal)
        bus.disconnect(QString(), which.Path(), PortalSession, QStringLiteral("Closed"), owner,
                       SLOT(PortalSessionClosed(QVariantMap)));
    else
        bus.disconnect(QString(), which.Path(), MutterSession, QStringLiteral("Closed"), owner,
                       SLOT(SessionClosed()));
}

void WaylandSyntheticInput::State::CloseSession(RemoteSession* which) {
    if (!which || which->Closing())
        return;
    if (which == session)
        session = nullptr;
    Unwatch(*which);
    closing.push_back(which);
    which->Close([this, which] {
        std::erase(closing, which);
        which->deleteLater();
        if (closing.empty() && allClosed)
            allClosed();
    });
}

void WaylandSyntheticInput::State::ForgetSession() {
    // Gone on the desktop's side: nothing can be released or closed there any more.
    if (!session)
        return;
    Unwatch(*session);
    session->Drop();
    session->deleteLater();
    session = nullptr;
}

void WaylandSyntheticInput::State::Lost(std::string why) {
    // Answers to the lost attempt's requests no longer matter.
    ++attempt;
    ForgetSession();
    Enter(Phase::Ended, std::move(why));
    // A new session as soon as the desktop offers one, but never a question every moment.
    const auto since = std::chrono::milliseconds(sinceAsked.isValid() ? sinceAsked.elapsed() : 0);
    reopen.start(since >= AskInterval
                     ? std::chrono::milliseconds(0)
                     : std::chrono::duration_cast<std::chrono::milliseconds>(AskInterval - since));
}

void WaylandSyntheticInput::State::Begin() {
    reopen.stop();
    // A session still open (a question left unanswered) is closed first.
    CloseSession();
    const int forAttempt = ++attempt;
    sinceAsked.start();
    Enter(Phase::Asking, {});
    if (service == Service::GnomeCompositor)
        BeginMutter(forAttempt);
    else
        BeginPortal(forAttempt);
}

void WaylandSyntheticInput::State::BeginPortal(int forAttempt) {
    QDBusMessage getAll = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    getAll << RemoteDesktop;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(getAll), owner);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, owner,
        [this, forAttempt](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (forAttempt != attempt)
                return;
            const QDBusPendingReply<QVariantMap> reply = *w;
            if (reply.isError()) {
                Enter(Phase::NoPortal,
                      "no desktop portal: " + reply.error().message().toStdString());
                return;
            }
            const QVariantMap properties = reply.value();
            portalVersion = properties.value(QStringLiteral("version")).toUInt();
            const unsigned types =
                properties.value(QStringLiteral("AvailableDeviceTypes")).toUInt();
            if (portalVersion < 1 ||
                (types & (DeviceKeyboard | DevicePointer)) != (DeviceKeyboard | DevicePointer)) {
                Enter(Phase::NoPortal,
                      "the desktop portal offers no remote desktop with a keyboard "
                      "and a pointer");
                return;
            }
            const QString token = QStringLiteral("quilmaro%1").arg(++requestCount);
            Request(
                QStringLiteral("CreateSession"), {},
                {{QStringLiteral("session_handle_token"), token}},
                [this, forAttempt](unsigned code, const QVariantMap& results) {
                    const QVariant handle = results.value(QStringLiteral("session_handle"));
                    const QString path = handle.canConvert<QDBusObjectPath>() &&
                                                 handle.userType() != QMetaType::QString
                                             ? handle.value<QDBusObjectPath>().path()
                                             : handle.toString();
                    if (forAttempt != attempt) {
                        // Abandoned before the desktop named it: closed all the same.
                        if (code == ResponseSuccess && !path.isEmpty())
                            CloseSession(Adopt(path));
                        return;
                    }
                    if (code != ResponseSuccess || path.isEmpty()) {
                        Refuse(code, "the desktop portal refused a remote-desktop session");
                        return;
                    }
                    session = Adopt(path);
                    QVariantMap select{{QStringLiteral("types"), DeviceKeyboard | DevicePointer}};
                    if (portalVersion >= 2) {
                        select.insert(QStringLiteral("persist_mode"), PersistUntilRevoked);
                        if (const QString kept = ReadToken(); !kept.isEmpty())
                            select.insert(QStringLiteral("restore_token"), kept);
                    }
                    Request(
                        QStringLiteral("SelectDevices"),
                        {QVariant::fromValue(QDBusObjectPath(path))}, select,
                        [this, forAttempt](unsigned selected, const QVariantMap&) {
                            if (forAttempt != attempt)
                                return;
                            if (selected != ResponseSuccess) {
                                CloseSession();
                                Refuse(selected,
                                       "the desktop portal refused the keyboard and pointer");
                                return;
                            }
                            // The desktop may ask the person now; the answer may take minutes.
                            Request(
                                QStringLiteral("Start"),
                                {QVariant::fromValue(QDBusObjectPath(session->Path())), QString()},
                                {},
                                [this, forAttempt](unsigned started, const QVariantMap& granted) {
                                    if (forAttempt != attempt)
                                        return;
                                    if (started != ResponseSuccess) {
                                        CloseSession();
                                        Refuse(started, started == ResponseCancelled
                                                            ? "the person refused remote input"
                                                            : "the desktop refused remote input");
                                        return;
                                    }
                                    if (portalVersion >= 2)
                                        StoreToken(granted.value(QStringLiteral("restore_token"))
                                                       .toString());
                                    retriesLeft = 0;
                                    if (OnKde())
                                        session->ReadKeymapFirst();
                                    Enter(Phase::Started, {});
                                });
                        });
                });
        });
}

void WaylandSyntheticInput::State::BeginMutter(int forAttempt) {
    const QDBusMessage create = QDBusMessage::createMethodCall(
        MutterService, MutterPath, MutterService, QStringLiteral("CreateSession"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(create), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [this, forAttempt](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusPendingReply<QDBusObjectPath> reply = *w;
                         if (forAttempt != attempt) {
                             if (!reply.isError())
                                 CloseSession(Adopt(reply.value().path()));
                             return;
                         }
                         if (reply.isError()) {
                             Enter(Phase::NoPortal, "no GNOME remote desktop: " +
                                                        reply.error().message().toStdString());
                             return;
                         }
                         session = Adopt(reply.value().path());
                         const QDBusMessage start =
                             QDBusMessage::createMethodCall(MutterService, session->Path(),
                                                            MutterSession, QStringLiteral("Start"));
                         auto* started = new QDBusPendingCallWatcher(bus.asyncCall(start), owner);
                         QObject::connect(started, &QDBusPendingCallWatcher::finished, owner,
                                          [this, forAttempt](QDBusPendingCallWatcher* s) {
                                              s->deleteLater();
                                              if (forAttempt != attempt)
                                                  return;
                                              const QDBusPendingReply<> done = *s;
                                              if (done.isError()) {
                                                  CloseSession();
                                                  Enter(Phase::Refused,
                                                        "GNOME refused remote input: " +
                                                            done.error().message().toStdString());
                                                  return;
                                              }
                                              Enter(Phase::Started, {});
                                          });
                     });
}

void WaylandSyntheticInput::State::Request(const QString& method, QList<QVariant> arguments,
                                           QVariantMap options, PortalRequestWatch::Done done) {
    const QString token = QStringLiteral("quilmaro%1").arg(++requestCount);
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path =
        PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    auto* request = new PortalRequestWatch(bus, path, std::move(done), owner);

    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalService, PortalPath, RemoteDesktop, method);
    call.setArguments(arguments);
    // Start waits for the person: no reply timeout applies to the answer, only to the call.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request,
                     [request, method](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         if (w->isError()) {
                             qCWarning(lcInput, "%s failed: %s", qUtf8Printable(method),
                                       qUtf8Printable(w->error().message()));
                             request->Fail();
                         }
                     });
}

CharacterKeysyms& WaylandSyntheticInput::State::Characters() {
    if (characters)
        return *characters;
    xkb_keymap* keymap = compositorKeymap.Keymap();
    if (!keymap) {
        // No keymap from the compositor (yet): the layout the system names by default.
        if (!fallbackKeymap) {
            std::unique_ptr<xkb_context, ContextUnref> context(
                xkb_context_new(XKB_CONTEXT_NO_FLAGS));
            if (context)
                fallbackKeymap.reset(
                    xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
            qCWarning(lcInput, "the compositor sent no keymap; characters are checked against "
                               "the default layout");
        }
        keymap = fallbackKeymap.get();
    }
    characters = std::make_unique<CharacterKeysyms>(keymap, compose.get());
    return *characters;
}

WaylandSyntheticInput::WaylandSyntheticInput(Service service, QDBusConnection bus,
                                             std::filesystem::path stateDir)
    : state_(std::make_unique<State>(std::move(bus))) {
    State& s = *state_;
    s.owner = this;
    s.service = service;
    s.stateDir = std::move(stateDir);
    s.reopen.setSingleShot(true);
    connect(&s.reopen, &QTimer::timeout, this, [this] {
        State& now = *state_;
        if (now.phase == State::Phase::Ended ||
            (now.phase == State::Phase::Refused && !now.refusedByPerson))
            now.Begin();
    });
    // A new layout changes what can be typed; sequences already handed out stay valid.
    s.compositorKeymap.OnChange([this] { state_->characters.reset(); });
    if (!s.bus.isConnected()) {
        s.Enter(State::Phase::NoPortal, "no session bus");
        return;
    }
    // The service and its back ends coming and going.
    s.bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(NameOwnerChanged(QString, QString, QString)));
    s.Begin();
}

WaylandSyntheticInput::~WaylandSyntheticInput() {
    State& s = *state_;
    s.listener = {};
    s.reopen.stop();
    s.attempt = -1;
    s.bus.disconnect(QStringLiteral("org.freedesktop.DBus"),
                     QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                     this, SLOT(NameOwnerChanged(QString, QString, QString)));
    s.CloseSession();
    if (s.closing.empty())
        return;
    // Each release and the close are answered well within the budget on a working
    // desktop; events go on being dispatched meanwhile.
    QEventLoop wait;
    s.allClosed = [&wait] { wait.quit(); };
    QTimer::singleShot(EndBudget, &wait, &QEventLoop::quit);
    wait.exec();
    s.allClosed = nullptr;
    if (!s.closing.empty())
        qCWarning(lcInput, "the desktop did not answer the last releases and the session's close "
                           "in time");
}

std::filesystem::path WaylandSyntheticInput::DefaultStateDir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return std::filesystem::path(state) / "quilmaro";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".local" / "state" / "quilmaro";
}

std::optional<SyntheticInput::Point> WaylandSyntheticInput::PointerPosition() {
    return std::nullopt; // Wayland shows no client where the pointer is; clicks need it not
}

SyntheticInput::Size WaylandSyntheticInput::ScreenSize() {
    return {1, 1};
}

void WaylandSyntheticInput::ButtonTransition(Button button, bool down, int, int) {
    State& s = *state_;
    // BTN_LEFT, BTN_RIGHT, BTN_MIDDLE
    const int code = button == Button::Left ? 272 : button == Button::Right ? 273 : 274;
    if (!s.Started()) {
        if (down)
            qCInfo(lcInput, "a click is not sent: the desktop does not let input through now");
        return;
    }
    if (down)
        s.session->PressButton(code);
    else
        s.session->UnpressButton(code); // nothing when its press never went out
}

void WaylandSyntheticInput::Scroll(int notches) {
    State& s = *state_;
    if (s.Started() && notches != 0)
        s.session->Scroll(notches);
}

void WaylandSyntheticInput::MovePointer(int dx, int dy) {
    State& s = *state_;
    if (s.Started() && (dx != 0 || dy != 0))
        s.session->Move(dx, dy);
}

void WaylandSyntheticInput::DropPendingMotion() {
    if (state_->session)
        state_->session->DropMotions();
}

void WaylandSyntheticInput::KeyTransition(KeyCode key, bool down) {
    State& s = *state_;
    std::vector<Keysym> sequence;
    if (key >= SequenceBase && key - SequenceBase < s.sequences.size())
        sequence = s.sequences[key - SequenceBase];
    else if (const auto keysym = KeySymbols::OfVirtualKey(key))
        sequence = {*keysym};
    if (sequence.empty())
        return;
    if (!s.Started()) {
        if (down)
            qCInfo(lcInput, "a key is not sent: the desktop does not let input through now");
        return;
    }
    if (!down) {
        s.session->Unpress(sequence.back()); // nothing when its press never went out
        return;
    }
    // A dead key goes down and up before the key it modifies.
    for (std::size_t i = 0; i + 1 < sequence.size(); ++i) {
        s.session->Key(sequence[i], true);
        s.session->Key(sequence[i], false);
    }
    s.session->Press(sequence.back());
}

std::optional<SyntheticInput::CharacterKey>
WaylandSyntheticInput::LookUpCharacter(char32_t character) {
    State& s = *state_;
    const std::vector<Keysym> sequence = s.Characters().For(character);
    if (sequence.empty()) {
        if (s.listener.cannotType)
            s.listener.cannotType(character);
        return std::nullopt;
    }
    // The compositor adds Shift or AltGr itself for a keysym on a higher level.
    auto known = std::find(s.sequences.begin(), s.sequences.end(), sequence);
    if (known == s.sequences.end())
        known = s.sequences.insert(s.sequences.end(), sequence);
    return CharacterKey{SequenceBase + static_cast<KeyCode>(known - s.sequences.begin()), false,
                        false};
}

SyntheticInput::Reach WaylandSyntheticInput::CheckReach(std::string& reason) {
    reason = state_->reason;
    switch (state_->phase) {
    case State::Phase::Started: return Reach::Everywhere;
    case State::Phase::Asking: return Reach::Asking;
    case State::Phase::Refused: return Reach::Refused;
    case State::Phase::Ended: return Reach::Ended;
    case State::Phase::NoPortal: break;
    }
    return Reach::NoPortal;
}

void WaylandSyntheticInput::AskAgain() {
    if (state_->phase == State::Phase::Refused || state_->phase == State::Phase::Ended)
        state_->Begin();
}

bool WaylandSyntheticInput::AskAgainOnPress() {
    State& s = *state_;
    const bool unanswered = s.phase == State::Phase::Asking;
    if (!unanswered && s.phase != State::Phase::Refused && s.phase != State::Phase::Ended)
        return false;
    if (s.sinceAsked.isValid() && std::chrono::milliseconds(s.sinceAsked.elapsed()) < AskInterval)
        return false;
    s.Begin();
    return true;
}

void WaylandSyntheticInput::SetListener(Listener listener) {
    state_->listener = std::move(listener);
}

void WaylandSyntheticInput::SessionClosed() {
    State& s = *state_;
    if (!s.session)
        return;
    // The desktop ended it: nothing more goes out (whatever it held is the desktop's to
    // release), and a new one is opened.
    s.Lost("the desktop ended the remote-desktop session");
}

void WaylandSyntheticInput::PortalSessionClosed(const QVariantMap&) {
    SessionClosed();
}

void WaylandSyntheticInput::NameOwnerChanged(const QString& name, const QString& oldOwner,
                                             const QString& newOwner) {
    State& s = *state_;
    const bool portal = s.service == Service::Portal;
    const bool frontEnd = name == (portal ? PortalService : MutterService);
    if (!frontEnd &&
        !(portal && ServesThisDesktop(name, qEnvironmentVariable("XDG_CURRENT_DESKTOP"))))
        return;
    if (!oldOwner.isEmpty() &&
        (s.phase == State::Phase::Started || s.phase == State::Phase::Asking)) {
        s.Lost("the desktop's remote-desktop service has gone (" + name.toStdString() + ")");
        return;
    }
    // The service, or this desktop's back end, is back where none answered before: a
    // new session at once. A person's refusal stands until a switch asks again.
    if (newOwner.isEmpty())
        return;
    if ((frontEnd && s.phase == State::Phase::NoPortal) || s.phase == State::Phase::Ended ||
        (s.phase == State::Phase::Refused && !s.refusedByPerson)) {
        s.retriesLeft = 3;
        s.Begin();
    }
}

#include "WaylandSyntheticInput.moc"
