#pragma once

#include "RemoteSession.h"

#include <QVariantMap>
#include <filesystem>
#include <functional>

// A session of the desktop portal's RemoteDesktop interface, which any desktop may offer:
// the desktop may ask the person for leave at its start, and a portal of version 2 keeps
// that leave with a token, kept in `stateDir` for the next session.
class PortalSession final : public RemoteSession {
    Q_OBJECT

public:
    PortalSession(QDBusConnection bus, std::filesystem::path stateDir, QObject* parent);

    void Open() override;
    // The portal itself, or a portal back end serving the desktops named in
    // XDG_CURRENT_DESKTOP (any back end when none is named).
    static NameRole RoleOf(const QString& name);

private slots:
    void ClosedByDesktop(const QVariantMap& details);

private:
    QDBusMessage KeyCall(Keysym keysym, bool down) const override;
    QDBusMessage ButtonCall(int code, bool down) const override;
    QDBusMessage MotionCall(double dx, double dy) const override;
    QDBusMessage ScrollCall(int notches) const override;
    QDBusMessage CloseCall() const override;
    void WatchClosed(bool watch) override;

    // A call of the RemoteDesktop interface about this session.
    QDBusMessage Notify(const QString& method, const QList<QVariant>& arguments) const;
    // A portal request: `done` runs with the response's code and results.
    void Request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                 std::function<void(unsigned code, const QVariantMap& results)> done);
    void CreateSession();
    void SelectDevices();
    void Start();
    QString ReadToken() const;
    void StoreToken(const QString& token) const;

    std::filesystem::path stateDir_;
    unsigned version_ = 0;
};
