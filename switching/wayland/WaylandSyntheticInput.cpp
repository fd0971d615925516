#include "WaylandSyntheticInput.h"

#include "CharacterKeysyms.h"
#include "CompositorKeymap.h"
#include "GnomeSession.h"
#include "InputLog.h"
#include "KeySymbols.h"
#include "PortalSession.h"
#include "XkbHandles.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

using Keysym = CharacterKeysyms::Keysym;
using KeyCode = SyntheticInput::KeyCode;
using Outcome = RemoteSession::Outcome;
using NameRole = RemoteSession::NameRole;

// Codes handed out by LookUpCharacter: this base plus an index into the sequences.
constexpr KeyCode SequenceBase = 0x100;
// What the program's end may wait for the releases and the session's close.
constexpr auto EndBudget = std::chrono::milliseconds(1500);
// The least time between two questions the program asks by itself or at a switch press.
constexpr auto AskInterval = std::chrono::seconds(5);
// How long after a refusal by a service that has just come back it is asked again.
constexpr auto RetryDelay = std::chrono::seconds(1);

} // namespace

struct WaylandSyntheticInput::State {
    enum class Phase { Asking, Started, Refused, Ended, NotAnswering, NoPortal };

    QDBusConnection bus;
    // The kind of session, chosen once: a new one, and what a bus name is to it.
    std::function<RemoteSession*()> newSession;
    NameRole (*roleOf)(const QString&) = nullptr;
    std::function<void()> reachChanged;
    std::function<void(char32_t)> cannotType;

    Phase phase = Phase::Asking;
    std::string reason;           // the technical detail behind the phase
    bool refusedByPerson = false; // Refused by the person's answer, not by a failure
    int retriesLeft = 0;          // the desktop's refusals retried since its service came back
    // The portal's back ends that own their bus names, once the bus has said which
    // (never for a service without back ends).
    std::set<QString> backEnds;
    bool backEndsKnown = false;
    QElapsedTimer sinceAsked; // since the last Begin
    QTimer reopen;            // opens a new session after the old one has gone

    // The session of the current attempt, from its asking on; those being closed (each
    // deletes itself once closed), and what runs when the last of them is.
    RemoteSession* session = nullptr;
    std::vector<RemoteSession*> closing;
    std::function<void()> allClosed;

    std::vector<std::vector<Keysym>> sequences; // by code - SequenceBase

    CompositorKeymap compositorKeymap;
    std::unique_ptr<xkb_keymap, KeymapUnref> fallbackKeymap;
    std::unique_ptr<xkb_compose_table, ComposeUnref> compose{NewLocaleComposeTable()};
    std::unique_ptr<CharacterKeysyms> characters;

    State(QDBusConnection connection) : bus(std::move(connection)) {}

    void Begin();
    void Opened(RemoteSession* which, Outcome outcome, const std::string& why);
    void CloseSession(RemoteSession* which);
    void CloseSession() { CloseSession(session); }
    void ForgetSession();
    void Lost(Phase next, std::string why);
    void Enter(Phase next, std::string why);
    void Refuse(Outcome outcome, std::string why);
    bool BackEndAway() const { return backEndsKnown && backEnds.empty(); }
    bool Started() const { return phase == Phase::Started && session; }
    CharacterKeysyms& Characters();
};

void WaylandSyntheticInput::State::Enter(Phase next, std::string why) {
    const bool changed = phase != next;
    phase = next;
    refusedByPerson = false;
    reason = std::move(why);
    if (changed && !reason.empty())
        qCWarning(lcInput, "%s", reason.c_str());
    if (changed && reachChanged)
        reachChanged();
}

void WaylandSyntheticInput::State::Refuse(Outcome outcome, std::string why) {
    if (outcome == Outcome::RefusedByPerson) {
        Enter(Phase::Refused, std::move(why));
        refusedByPerson = true;
        return;
    }
    // A back end just started may refuse a session before it is ready: asked again a
    // little later, a few times. That refusal, and one while no back end is there to
    // give it, is the desktop not answering yet; the portal words both as a refusal.
    if (retriesLeft > 0) {
        --retriesLeft;
        Enter(Phase::NotAnswering, why + ", its back end having just started");
        reopen.start(RetryDelay);
        return;
    }
    if (BackEndAway())
        Enter(Phase::NotAnswering, why + ", with no back end there");
    else
        Enter(Phase::Refused, std::move(why));
}

void WaylandSyntheticInput::State::CloseSession(RemoteSession* which) {
    if (!which || which->Closing())
        return;
    if (which == session)
        session = nullptr;
    // One the desktop has not named yet closes itself once named, and nobody waits.
    if (!which->Named()) {
        which->Close(nullptr);
        return;
    }
    closing.push_back(which);
    which->Close([this, which] {
        std::erase(closing, which);
        if (closing.empty() && allClosed)
            allClosed();
    });
}

void WaylandSyntheticInput::State::ForgetSession() {
    // Gone on the desktop's side: nothing can be released or closed there any more.
    if (RemoteSession* gone = std::exchange(session, nullptr))
        gone->Drop();
}

void WaylandSyntheticInput::State::Lost(Phase next, std::string why) {
    ForgetSession();
    Enter(next, std::move(why));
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
    sinceAsked.start();
    Enter(Phase::Asking, {});
    RemoteSession* asked = newSession();
    session = asked;
    asked->opened = [this, asked](Outcome outcome, const std::string& why) {
        Opened(asked, outcome, why);
    };
    asked->lost = [this, asked](const std::string& why, bool refused) {
        // A refused event: the session is no good any more; it is closed after its
        // releases. Ended by the desktop: nothing of it can be released.
        const bool current = asked == session;
        if (refused)
            CloseSession(asked);
        if (current)
            Lost(Phase::Ended, why);
    };
    asked->Open();
}

void WaylandSyntheticInput::State::Opened(RemoteSession* which, Outcome outcome,
                                          const std::string& why) {
    if (which != session)
        return;
    switch (outcome) {
    case Outcome::Started:
        retriesLeft = 0;
        Enter(Phase::Started, {});
        return;
    case Outcome::Unavailable:
        CloseSession();
        Enter(Phase::NoPortal, why);
        return;
    case Outcome::NotAnswering:
        // Asked again as after a lost session: at once if the last question was a while
        // ago (a silent call took that long), else at the pace of questions.
        CloseSession();
        Lost(Phase::NotAnswering, why);
        return;
    case Outcome::Refused:
    case Outcome::RefusedByPerson:
        CloseSession();
        Refuse(outcome, why);
        return;
    }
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
    // The one place the kind of session is chosen.
    if (service == Service::Portal) {
        s.newSession = [this, stateDir = std::move(stateDir)] {
            return new PortalSession(state_->bus, stateDir, this);
        };
        s.roleOf = &PortalSession::RoleOf;
    } else {
        s.newSession = [this] { return new GnomeSession(state_->bus, this); };
        s.roleOf = &GnomeSession::RoleOf;
    }
    s.reopen.setSingleShot(true);
    connect(&s.reopen, &QTimer::timeout, this, [this] {
        State& now = *state_;
        if (now.phase == State::Phase::Ended || now.phase == State::Phase::NotAnswering ||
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
    if (service == Service::Portal)
        ListBackEnds();
    s.Begin();
}

WaylandSyntheticInput::~WaylandSyntheticInput() {
    State& s = *state_;
    s.reachChanged = nullptr;
    s.cannotType = nullptr;
    s.reopen.stop();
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

std::optional<SyntheticInput::Size> WaylandSyntheticInput::ScreenSize() {
    return std::nullopt; // nor the screen
}

void WaylandSyntheticInput::ButtonTransition(Button button, bool down) {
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
        if (s.cannotType)
            s.cannotType(character);
        return std::nullopt;
    }
    // The compositor adds Shift or AltGr itself for a keysym on a higher level.
    auto known = std::find(s.sequences.begin(), s.sequences.end(), sequence);
    if (known == s.sequences.end())
        known = s.sequences.insert(s.sequences.end(), sequence);
    return CharacterKey{SequenceBase + static_cast<KeyCode>(known - s.sequences.begin()), false,
                        false};
}

void WaylandSyntheticInput::OnCannotType(std::function<void(char32_t)> told) {
    state_->cannotType = std::move(told);
}

InputReach::Reach WaylandSyntheticInput::CheckReach(std::string& reason) {
    reason = state_->reason;
    switch (state_->phase) {
    case State::Phase::Started: return Reach::Everywhere;
    case State::Phase::Asking: return Reach::Asking;
    case State::Phase::Refused: return Reach::Refused;
    case State::Phase::Ended: return Reach::Ended;
    case State::Phase::NotAnswering: return Reach::NotAnswering;
    case State::Phase::NoPortal: break;
    }
    return Reach::NoPortal;
}

void WaylandSyntheticInput::AskAgain() {
    const State::Phase phase = state_->phase;
    if (phase == State::Phase::Refused || phase == State::Phase::Ended ||
        phase == State::Phase::NotAnswering)
        state_->Begin();
}

bool WaylandSyntheticInput::AskAgainOnPress() {
    State& s = *state_;
    const bool unanswered = s.phase == State::Phase::Asking;
    if (!unanswered && s.phase != State::Phase::Refused && s.phase != State::Phase::Ended &&
        s.phase != State::Phase::NotAnswering)
        return false;
    if (s.sinceAsked.isValid() && std::chrono::milliseconds(s.sinceAsked.elapsed()) < AskInterval)
        return false;
    s.Begin();
    return true;
}

void WaylandSyntheticInput::OnReachChanged(std::function<void()> told) {
    state_->reachChanged = std::move(told);
}

void WaylandSyntheticInput::NameOwnerChanged(const QString& name, const QString& oldOwner,
                                             const QString& newOwner) {
    State& s = *state_;
    const NameRole role = s.roleOf(name);
    if (role == NameRole::Other)
        return;
    const bool frontEnd = role == NameRole::FrontEnd;
    if (!frontEnd && s.backEndsKnown) {
        if (newOwner.isEmpty())
            s.backEnds.erase(name);
        else
            s.backEnds.insert(name);
    }
    // Gone, the service is not answering: that is no refusal, nor the desktop's end.
    if (!oldOwner.isEmpty() &&
        (s.phase == State::Phase::Started || s.phase == State::Phase::Asking)) {
        s.Lost(State::Phase::NotAnswering,
               "the desktop's remote-desktop service has gone (" + name.toStdString() + ")");
        return;
    }
    // The service, or this desktop's back end, is back where none answered before: a
    // new session at once. A person's refusal stands until a switch asks again.
    if (newOwner.isEmpty())
        return;
    // Back while a question is under way: that question may have reached the desktop
    // while nothing answered it, and a failure it brings is asked again a moment later,
    // as one right after a restart.
    if (s.phase == State::Phase::Asking) {
        s.retriesLeft = 3;
        return;
    }
    if ((frontEnd && s.phase == State::Phase::NoPortal) || s.phase == State::Phase::Ended ||
        s.phase == State::Phase::NotAnswering ||
        (s.phase == State::Phase::Refused && !s.refusedByPerson)) {
        s.retriesLeft = 3;
        s.Begin();
    }
}

void WaylandSyntheticInput::ListBackEnds() {
    // The names owned now; NameOwnerChanged, subscribed before, follows them from there
    // (the bus sends its changes after this answer).
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    auto* watcher = new QDBusPendingCallWatcher(state_->bus.asyncCall(list), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> names = *w;
        if (names.isError())
            return;
        State& s = *state_;
        s.backEnds.clear();
        for (const QString& name : names.value())
            if (s.roleOf(name) == NameRole::BackEnd)
                s.backEnds.insert(name);
        s.backEndsKnown = true;
    });
}
