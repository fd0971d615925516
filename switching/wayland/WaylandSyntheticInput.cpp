#include "WaylandSyntheticInput.h"

#include "CharacterKeysyms.h"
#include "KeySymbols.h"
#include "CompositorKeymap.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QSaveFile>
#include <QVariantMap>

#include "XkbHandles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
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
// Codes handed out by LookUpCharacter: this base plus an index into the sequences.
constexpr KeyCode SequenceBase = 0x100;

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

struct WaylandSyntheticInput::State {
    enum class Phase { Asking, Started, Refused, Ended, NoPortal };

    WaylandSyntheticInput* owner = nullptr;
    Service service = Service::Portal;
    QDBusConnection bus;
    std::filesystem::path stateDir;
    Listener listener;

    Phase phase = Phase::Asking;
    std::string reason;       // the technical detail behind the phase
    int attempt = 0;          // answers to an older attempt are ignored
    unsigned portalVersion = 0;
    QString session;          // the session's object path; empty without one
    unsigned requestCount = 0;

    std::deque<QDBusMessage> queue; // events not sent yet, oldest first
    bool inFlight = false;          // an event awaits its answer

    std::multiset<Keysym> heldKeysyms;
    std::set<int> heldButtons;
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
    void WatchClosed();
    void UnwatchClosed();
    void Enter(Phase next, std::string why);
    QDBusMessage Notification(const QString& method, QList<QVariant> arguments) const;
    void Send(const QString& method, QList<QVariant> arguments);
    void SendNext();
    void SendQueuedNow();
    void SendKeysym(Keysym keysym, bool down);
    void ReleaseAllNow();
    void CloseSession();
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
        std::fprintf(stderr, "quilmaro: the desktop's permission cannot be kept in %s\n",
                     TokenFile().c_str());
}

void WaylandSyntheticInput::State::Enter(Phase next, std::string why) {
    const bool changed = phase != next;
    phase = next;
    reason = std::move(why);
    if (!reason.empty())
        std::fprintf(stderr, "quilmaro: synthetic input: %s\n", reason.c_str());
    if (changed && listener.reachChanged)
        listener.reachChanged();
}

void WaylandSyntheticInput::State::Begin() {
    const int forAttempt = ++attempt;
    session.clear();
    queue.clear();
    heldKeysyms.clear();
    heldButtons.clear();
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
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [this, forAttempt](
                                                                             QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (forAttempt != attempt)
            return;
        const QDBusPendingReply<QVariantMap> reply = *w;
        if (reply.isError()) {
            Enter(Phase::NoPortal, "no desktop portal: " + reply.error().message().toStdString());
            return;
        }
        const QVariantMap properties = reply.value();
        portalVersion = properties.value(QStringLiteral("version")).toUInt();
        const unsigned types = properties.value(QStringLiteral("AvailableDeviceTypes")).toUInt();
        if (portalVersion < 1 || (types & (DeviceKeyboard | DevicePointer)) !=
                                     (DeviceKeyboard | DevicePointer)) {
            Enter(Phase::NoPortal, "the desktop portal offers no remote desktop with a keyboard "
                                   "and a pointer");
            return;
        }
        const QString token = QStringLiteral("quilmaro%1").arg(++requestCount);
        Request(QStringLiteral("CreateSession"), {},
                {{QStringLiteral("session_handle_token"), token}},
                [this, forAttempt](unsigned code, const QVariantMap& results) {
            if (forAttempt != attempt)
                return;
            const QVariant handle = results.value(QStringLiteral("session_handle"));
            session = handle.canConvert<QDBusObjectPath>() && handle.userType() != QMetaType::QString
                          ? handle.value<QDBusObjectPath>().path()
                          : handle.toString();
            if (code != ResponseSuccess || session.isEmpty()) {
                Enter(Phase::Refused, "the desktop portal refused a remote-desktop session");
                return;
            }
            WatchClosed();
            QVariantMap select{{QStringLiteral("types"), DeviceKeyboard | DevicePointer}};
            if (portalVersion >= 2) {
                select.insert(QStringLiteral("persist_mode"), PersistUntilRevoked);
                if (const QString kept = ReadToken(); !kept.isEmpty())
                    select.insert(QStringLiteral("restore_token"), kept);
            }
            Request(QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(session))},
                    select, [this, forAttempt](unsigned selected, const QVariantMap&) {
                if (forAttempt != attempt)
                    return;
                if (selected != ResponseSuccess) {
                    CloseSession();
                    Enter(Phase::Refused, "the desktop portal refused the keyboard and pointer");
                    return;
                }
                // The desktop may ask the person now; the answer may take minutes.
                Request(QStringLiteral("Start"),
                        {QVariant::fromValue(QDBusObjectPath(session)), QString()}, {},
                        [this, forAttempt](unsigned started, const QVariantMap& granted) {
                    if (forAttempt != attempt)
                        return;
                    if (started != ResponseSuccess) {
                        CloseSession();
                        Enter(Phase::Refused, started == 1 ? "the person refused remote input"
                                                           : "the desktop refused remote input");
                        return;
                    }
                    if (portalVersion >= 2)
                        StoreToken(granted.value(QStringLiteral("restore_token")).toString());
                    Enter(Phase::Started, {});
                });
            });
        });
    });
}

void WaylandSyntheticInput::State::BeginMutter(int forAttempt) {
    const QDBusMessage create = QDBusMessage::createMethodCall(MutterService, MutterPath, MutterService,
                                                               QStringLiteral("CreateSession"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(create), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [this, forAttempt](
                                                                             QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (forAttempt != attempt)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            Enter(Phase::NoPortal,
                  "no GNOME remote desktop: " + reply.error().message().toStdString());
            return;
        }
        session = reply.value().path();
        WatchClosed();
        const QDBusMessage start = QDBusMessage::createMethodCall(MutterService, session, MutterSession,
                                                                  QStringLiteral("Start"));
        auto* started = new QDBusPendingCallWatcher(bus.asyncCall(start), owner);
        QObject::connect(started, &QDBusPendingCallWatcher::finished, owner,
                         [this, forAttempt](QDBusPendingCallWatcher* s) {
            s->deleteLater();
            if (forAttempt != attempt)
                return;
            const QDBusPendingReply<> done = *s;
            if (done.isError()) {
                CloseSession();
                Enter(Phase::Refused, "GNOME refused remote input: " +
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
    const QString path = PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    auto* request = new PortalRequestWatch(bus, path, std::move(done), owner);

    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage call = QDBusMessage::createMethodCall(PortalService, PortalPath, RemoteDesktop, method);
    call.setArguments(arguments);
    // Start waits for the person: no reply timeout applies to the answer, only to the call.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request,
                     [request, method](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            std::fprintf(stderr, "quilmaro: synthetic input: %s failed: %s\n",
                         method.toUtf8().constData(), w->error().message().toUtf8().constData());
            request->Fail();
        }
    });
}

void WaylandSyntheticInput::State::WatchClosed() {
    if (service == Service::Portal)
        bus.connect(QString(), session, PortalSession, QStringLiteral("Closed"), owner,
                    SLOT(PortalSessionClosed(QVariantMap)));
    else
        bus.connect(QString(), session, MutterSession, QStringLiteral("Closed"), owner,
                    SLOT(SessionClosed()));
}

void WaylandSyntheticInput::State::UnwatchClosed() {
    if (service == Service::Portal)
        bus.disconnect(QString(), session, PortalSession, QStringLiteral("Closed"), owner,
                       SLOT(PortalSessionClosed(QVariantMap)));
    else
        bus.disconnect(QString(), session, MutterSession, QStringLiteral("Closed"), owner,
                       SLOT(SessionClosed()));
}

QDBusMessage WaylandSyntheticInput::State::Notification(const QString& method,
                                                       QList<QVariant> arguments) const {
    const bool portal = service == Service::Portal;
    QDBusMessage call = portal ? QDBusMessage::createMethodCall(PortalService, PortalPath,
                                                                RemoteDesktop, method)
                               : QDBusMessage::createMethodCall(MutterService, session,
                                                                MutterSession, method);
    if (portal) {
        arguments.prepend(QVariantMap());
        arguments.prepend(QVariant::fromValue(QDBusObjectPath(session)));
    }
    call.setArguments(arguments);
    return call;
}

void WaylandSyntheticInput::State::Send(const QString& method, QList<QVariant> arguments) {
    // The portal handles each call on a thread of its own, so calls sent together may
    // overtake each other: the next event goes out once the previous one is answered.
    queue.push_back(Notification(method, std::move(arguments)));
    SendNext();
}

void WaylandSyntheticInput::State::SendNext() {
    if (inFlight || queue.empty())
        return;
    inFlight = bus.callWithCallback(queue.front(), owner, SLOT(NotifySent()),
                                    SLOT(NotifyFailed(QDBusError)));
    queue.pop_front();
    if (!inFlight)
        SendNext();
}

void WaylandSyntheticInput::State::SendQueuedNow() {
    // Waits for each: at the end nothing else runs, and nothing may be lost.
    while (!queue.empty()) {
        bus.call(queue.front(), QDBus::Block, 1000);
        queue.pop_front();
    }
}

void WaylandSyntheticInput::State::SendKeysym(Keysym keysym, bool down) {
    if (service == Service::Portal)
        Send(QStringLiteral("NotifyKeyboardKeysym"),
             {static_cast<int>(keysym), static_cast<unsigned>(down ? 1 : 0)});
    else
        Send(QStringLiteral("NotifyKeyboardKeysym"), {static_cast<unsigned>(keysym), down});
}

void WaylandSyntheticInput::State::CloseSession() {
    if (session.isEmpty())
        return;
    const bool portal = service == Service::Portal;
    UnwatchClosed();
    const QDBusMessage close =
        portal ? QDBusMessage::createMethodCall(PortalService, session, PortalSession,
                                                QStringLiteral("Close"))
               : QDBusMessage::createMethodCall(MutterService, session, MutterSession,
                                                QStringLiteral("Stop"));
    bus.call(close, QDBus::Block, 2000);
    session.clear();
}

void WaylandSyntheticInput::State::ReleaseAllNow() {
    if (phase != Phase::Started)
        return;
    SendQueuedNow();
    const auto waitFor = [this](const QString& method, QList<QVariant> arguments) {
        bus.call(Notification(method, std::move(arguments)), QDBus::Block, 1000);
    };
    const bool portal = service == Service::Portal;
    for (auto held = heldKeysyms.rbegin(); held != heldKeysyms.rend(); ++held) {
        if (portal)
            waitFor(QStringLiteral("NotifyKeyboardKeysym"), {static_cast<int>(*held), 0u});
        else
            waitFor(QStringLiteral("NotifyKeyboardKeysym"), {static_cast<unsigned>(*held), false});
    }
    for (const int button : heldButtons) {
        if (portal)
            waitFor(QStringLiteral("NotifyPointerButton"), {button, 0u});
        else
            waitFor(QStringLiteral("NotifyPointerButton"), {button, false});
    }
    heldKeysyms.clear();
    heldButtons.clear();
}

CharacterKeysyms& WaylandSyntheticInput::State::Characters() {
    if (characters)
        return *characters;
    xkb_keymap* keymap = compositorKeymap.Keymap();
    if (!keymap) {
        // No keymap from the compositor (yet): the layout the system names by default.
        if (!fallbackKeymap) {
            std::unique_ptr<xkb_context, ContextUnref> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
            if (context)
                fallbackKeymap.reset(xkb_keymap_new_from_names(context.get(), nullptr,
                                                               XKB_KEYMAP_COMPILE_NO_FLAGS));
            std::fprintf(stderr, "quilmaro: the compositor sent no keymap; characters are "
                                 "checked against the default layout\n");
        }
        keymap = fallbackKeymap.get();
    }
    characters = std::make_unique<CharacterKeysyms>(keymap, compose.get());
    return *characters;
}

WaylandSyntheticInput::WaylandSyntheticInput(Service service, QDBusConnection bus,
                                             std::filesystem::path stateDir)
    : state_(std::make_unique<State>(std::move(bus))) {
    state_->owner = this;
    state_->service = service;
    state_->stateDir = std::move(stateDir);
    // A new layout changes what can be typed; sequences already handed out stay valid.
    state_->compositorKeymap.OnChange([this] { state_->characters.reset(); });
    if (!state_->bus.isConnected())
        state_->Enter(State::Phase::NoPortal, "no session bus");
    else
        state_->Begin();
}

WaylandSyntheticInput::~WaylandSyntheticInput() {
    state_->attempt = -1;
    state_->ReleaseAllNow();
    state_->CloseSession();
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
    if (s.phase != State::Phase::Started) {
        if (down)
            std::fprintf(stderr, "quilmaro: synthetic input: a click is not sent: the desktop "
                                 "does not let input through now\n");
        return;
    }
    if (!down && !s.heldButtons.erase(code))
        return; // its press never went out
    if (down)
        s.heldButtons.insert(code);
    if (s.service == Service::Portal)
        s.Send(QStringLiteral("NotifyPointerButton"), {code, static_cast<unsigned>(down ? 1 : 0)});
    else
        s.Send(QStringLiteral("NotifyPointerButton"), {code, down});
}

void WaylandSyntheticInput::Scroll(int notches) {
    State& s = *state_;
    if (s.phase != State::Phase::Started || notches == 0)
        return;
    // Axis 0 is the vertical one; positive steps scroll down, as a wheel turned towards
    // the person.
    s.Send(QStringLiteral("NotifyPointerAxisDiscrete"), {0u, notches});
}

void WaylandSyntheticInput::MovePointer(int dx, int dy) {
    State& s = *state_;
    if (s.phase != State::Phase::Started || (dx == 0 && dy == 0))
        return;
    s.Send(s.service == Service::Portal ? QStringLiteral("NotifyPointerMotion")
                                        : QStringLiteral("NotifyPointerMotionRelative"),
           {static_cast<double>(dx), static_cast<double>(dy)});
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
    if (s.phase != State::Phase::Started) {
        if (down)
            std::fprintf(stderr, "quilmaro: synthetic input: a key is not sent: the desktop "
                                 "does not let input through now\n");
        return;
    }
    const Keysym last = sequence.back();
    if (!down) {
        const auto held = s.heldKeysyms.find(last);
        if (held == s.heldKeysyms.end())
            return; // its press never went out
        s.heldKeysyms.erase(held);
        s.SendKeysym(last, false);
        return;
    }
    // A dead key goes down and up before the key it modifies.
    for (std::size_t i = 0; i + 1 < sequence.size(); ++i) {
        s.SendKeysym(sequence[i], true);
        s.SendKeysym(sequence[i], false);
    }
    s.heldKeysyms.insert(last);
    s.SendKeysym(last, true);
}

std::optional<SyntheticInput::CharacterKey> WaylandSyntheticInput::LookUpCharacter(char32_t character) {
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

void WaylandSyntheticInput::SetListener(Listener listener) {
    state_->listener = std::move(listener);
}

void WaylandSyntheticInput::SessionClosed() {
    State& s = *state_;
    s.UnwatchClosed();
    s.session.clear();
    s.queue.clear(); // for a session that is gone
    // The compositor releases whatever the session's devices held.
    s.heldKeysyms.clear();
    s.heldButtons.clear();
    if (s.phase == State::Phase::Started || s.phase == State::Phase::Asking)
        s.Enter(State::Phase::Ended, "the desktop ended the remote-desktop session");
}

void WaylandSyntheticInput::PortalSessionClosed(const QVariantMap&) {
    SessionClosed();
}

void WaylandSyntheticInput::NotifySent() {
    state_->inFlight = false;
    state_->SendNext();
}

void WaylandSyntheticInput::NotifyFailed(const QDBusError& error) {
    std::fprintf(stderr, "quilmaro: synthetic input: an event was refused: %s\n",
                 error.message().toUtf8().constData());
    state_->inFlight = false;
    // Some portals never say that their session has gone; a refused event does.
    if (state_->phase == State::Phase::Started)
        SessionClosed();
    else
        state_->SendNext();
}

#include "WaylandSyntheticInput.moc"
