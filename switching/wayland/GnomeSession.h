#pragma once

#include "RemoteSession.h"

// A session of GNOME's own remote-desktop interface (org.gnome.Mutter.RemoteDesktop):
// GNOME only, and it asks nobody.
class GnomeSession final : public RemoteSession {
    Q_OBJECT

public:
    GnomeSession(QDBusConnection bus, QObject* parent);

    void Open() override;
    // Mutter's remote desktop itself; it has no back ends.
    static NameRole RoleOf(const QString& name);

private slots:
    void ClosedByDesktop();

private:
    QDBusMessage KeyCall(Keysym keysym, bool down) const override;
    QDBusMessage ButtonCall(int code, bool down) const override;
    QDBusMessage MotionCall(double dx, double dy) const override;
    QDBusMessage ScrollCall(int notches) const override;
    QDBusMessage CloseCall() const override;
    void WatchClosed(bool watch) override;

    QDBusMessage Call(const QString& method, const QList<QVariant>& arguments = {}) const;
};
