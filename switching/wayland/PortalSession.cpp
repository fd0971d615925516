#include "PortalSession.h"

#include "InputLog.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QSaveFile>
#include <chrono>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString RemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString PortalRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString Session = QStringLiteral("org.freedesktop.portal.Session");

constexpr unsigned DeviceKeyboard = 1;
constexpr unsigned DevicePointer = 2;
constexpr unsigned PersistUntilRevoked = 2;
constexpr unsigned ResponseSuccess = 0;
constexpr unsigned ResponseCancelled = 1; // the person's answer
// No portal's code: the request's call itself got no answer.
constexpr unsigned NoAnswer = 0x100;

// KDE Plasma 5.27's portal back end reads the compositor's keymap only when it is given
// its first keysym, and looks that one up in a US layout: on another layout the first key
// after it started was lost or typed as another character (@ as " on a Spanish layout,
// with Shift left down). A new session on KDE therefore first gives it NoSymbol, which is
// on no key and types nothing, and sends nothing else until the keymap has had time to
// come: on the test rig it came before the next event even with no wait (10 of 10);
// 100 ms is a margin for a busy desktop, and delays only a press in a session's first
// moment.
constexpr RemoteSession::Keysym NoSymbol = 0;
constexpr auto KeymapSettle = std::chrono::milliseconds(100);

// A request that did not succeed: the person's own answer, the desktop's, or none.
RemoteSession::Outcome Refusal(unsigned code) {
    return code == ResponseCancelled ? RemoteSession::Outcome::RefusedByPerson
           : code == NoAnswer        ? RemoteSession::Outcome::NotAnswering
                                     : RemoteSession::Outcome::Refused;
}

// For the log: `what` was refused, or never answered.
std::string Unsuccessful(unsigned code, const std::string& what) {
    if (code == NoAnswer)
        return "the desktop portal did not answer about " + what;
    return "the desktop portal refused " + what + " (response " + std::to_string(code) + ")";
}

bool OnKde() {
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP")
        .split(QLatin1Char(':'), Qt::SkipEmptyParts)
        .contains(QLatin1String("KDE"), Qt::CaseInsensitive);
}

// Request tokens are unique for the program's life: a request path names its sender.
unsigned NextToken() {
    static unsigned count = 0;
    return ++count;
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
    // The call itself failed: no Response will come. `unanswered`: nobody answered it
    // (RemoteSession::Unanswered).
    void Fail(bool unanswered) { Finish(unanswered ? NoAnswer : 2, {}); }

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

PortalSession::PortalSession(QDBusConnection bus, std::filesystem::path stateDir, QObject* parent)
    : RemoteSession(std::move(bus), parent), stateDir_(std::move(stateDir)) {}

RemoteSession::NameRole PortalSession::RoleOf(const QString& name) {
    if (name == PortalService)
        return NameRole::FrontEnd;
    // Such as "org.freedesktop.impl.portal.desktop.gnome" on GNOME.
    static const QString prefix = QStringLiteral("org.freedesktop.impl.portal.desktop.");
    if (!name.startsWith(prefix))
        return NameRole::Other;
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                                     .toLower()
                                     .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.isEmpty() || desktops.contains(name.mid(prefix.size())) ? NameRole::BackEnd
                                                                            : NameRole::Other;
}

void PortalSession::Open() {
    QDBusMessage getAll = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    getAll << RemoteDesktop;
    Ask(getAll, [this](const QDBusPendingCall& answered) {
        const QDBusPendingReply<QVariantMap> reply = answered;
        if (reply.isError()) {
            // A portal that cannot be started is none; a silent one is there, not answering.
            const bool silent = Silent(reply.error());
            Finish(silent ? Outcome::NotAnswering : Outcome::Unavailable,
                   (silent ? "the desktop portal did not answer: " : "no desktop portal: ") +
                       reply.error().message().toStdString());
            return;
        }
        const QVariantMap properties = reply.value();
        version_ = properties.value(QStringLiteral("version")).toUInt();
        const unsigned types = properties.value(QStringLiteral("AvailableDeviceTypes")).toUInt();
        if (version_ < 1 ||
            (types & (DeviceKeyboard | DevicePointer)) != (DeviceKeyboard | DevicePointer)) {
            Finish(Outcome::Unavailable, "the desktop portal offers no remote desktop with a "
                                         "keyboard and a pointer");
            return;
        }
        CreateSession();
    });
}

void PortalSession::CreateSession() {
    if (Abandoned())
        return;
    const QString token = QStringLiteral("quilmaro%1").arg(NextToken());
    Request(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), token}},
            [this](unsigned code, const QVariantMap& results) {
                const QVariant handle = results.value(QStringLiteral("session_handle"));
                const QString path =
                    handle.canConvert<QDBusObjectPath>() && handle.userType() != QMetaType::QString
                        ? handle.value<QDBusObjectPath>().path()
                        : handle.toString();
                if (code != ResponseSuccess || path.isEmpty()) {
                    Finish(Refusal(code), Unsuccessful(code, "a remote-desktop session"));
                    return;
                }
                if (Name(path))
                    SelectDevices();
            });
}

void PortalSession::SelectDevices() {
    QVariantMap select{{QStringLiteral("types"), DeviceKeyboard | DevicePointer}};
    if (version_ >= 2) {
        select.insert(QStringLiteral("persist_mode"), PersistUntilRevoked);
        if (const QString kept = ReadToken(); !kept.isEmpty())
            select.insert(QStringLiteral("restore_token"), kept);
    }
    Request(QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(Path()))}, select,
            [this](unsigned code, const QVariantMap&) {
                if (Abandoned())
                    return;
                if (code != ResponseSuccess) {
                    Finish(Refusal(code), Unsuccessful(code, "the keyboard and pointer"));
                    return;
                }
                Start();
            });
}

void PortalSession::Start() {
    // The desktop may ask the person now; the answer may take minutes.
    Request(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(Path())), QString()}, {},
            [this](unsigned code, const QVariantMap& granted) {
                if (Abandoned())
                    return;
                if (code != ResponseSuccess) {
                    Finish(Refusal(code), code == ResponseCancelled
                                              ? "the person refused remote input (response 1)"
                                              : Unsuccessful(code, "remote input"));
                    return;
                }
                if (version_ >= 2)
                    StoreToken(granted.value(QStringLiteral("restore_token")).toString());
                if (OnKde())
                    KeyFirst(NoSymbol, KeymapSettle);
                Finish(Outcome::Started);
            });
}

void PortalSession::Request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                            std::function<void(unsigned code, const QVariantMap& results)> done) {
    const QString token = QStringLiteral("quilmaro%1").arg(NextToken());
    QString sender = Bus().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path =
        PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    auto* request = new PortalRequestWatch(Bus(), path, std::move(done), this);

    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalService, PortalPath, RemoteDesktop, method);
    call.setArguments(arguments);
    // Start waits for the person: no reply timeout applies to the answer, only to the call.
    auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request,
            [request, method](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (w->isError()) {
                    qCWarning(lcInput, "%s failed: %s", qUtf8Printable(method),
                              qUtf8Printable(w->error().message()));
                    request->Fail(Unanswered(w->error()));
                }
            });
}

QString PortalSession::ReadToken() const {
    QFile file(QString::fromStdString((stateDir_ / "restore-token").string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

void PortalSession::StoreToken(const QString& token) const {
    // A token serves once: the new one replaces it, and none is kept when none came.
    const std::filesystem::path kept = stateDir_ / "restore-token";
    const QString path = QString::fromStdString(kept.string());
    if (token.isEmpty()) {
        QFile::remove(path);
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(stateDir_, error);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(token.toUtf8()) < 0 || !file.commit())
        qCWarning(lcInput, "the desktop's permission cannot be kept in %s", kept.c_str());
}

QDBusMessage PortalSession::Notify(const QString& method, const QList<QVariant>& arguments) const {
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalService, PortalPath, RemoteDesktop, method);
    call.setArguments(QList<QVariant>{QVariant::fromValue(QDBusObjectPath(Path())), QVariantMap()} +
                      arguments);
    return call;
}

QDBusMessage PortalSession::KeyCall(Keysym keysym, bool down) const {
    return Notify(QStringLiteral("NotifyKeyboardKeysym"),
                  {static_cast<int>(keysym), static_cast<unsigned>(down ? 1 : 0)});
}

QDBusMessage PortalSession::ButtonCall(int code, bool down) const {
    return Notify(QStringLiteral("NotifyPointerButton"),
                  {code, static_cast<unsigned>(down ? 1 : 0)});
}

QDBusMessage PortalSession::MotionCall(double dx, double dy) const {
    return Notify(QStringLiteral("NotifyPointerMotion"), {dx, dy});
}

QDBusMessage PortalSession::ScrollCall(int notches) const {
    // Axis 0 is the vertical one.
    return Notify(QStringLiteral("NotifyPointerAxisDiscrete"), {0u, notches});
}

QDBusMessage PortalSession::CloseCall() const {
    return QDBusMessage::createMethodCall(PortalService, Path(), Session, QStringLiteral("Close"));
}

void PortalSession::WatchClosed(bool watch) {
    if (watch)
        Bus().connect(QString(), Path(), Session, QStringLiteral("Closed"), this,
                      SLOT(ClosedByDesktop(QVariantMap)));
    else
        Bus().disconnect(QString(), Path(), Session, QStringLiteral("Closed"), this,
                         SLOT(ClosedByDesktop(QVariantMap)));
}

void PortalSession::ClosedByDesktop(const QVariantMap&) {
    Ended();
}

#include "PortalSession.moc"
