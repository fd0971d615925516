#pragma once

#include "SessionEvents.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One session of a desktop's remote-desktop service, from the asking to its close: opened
// by Open, its events paced (SessionEvents) with the keys and buttons they hold down, and
// released and closed at the end. Two kinds, which differ only in how a session is opened
// and how its calls are written: PortalSession and GnomeSession. User-interface thread
// only; no call blocks on the desktop.
class RemoteSession : public QObject {
public:
    using Keysym = std::uint32_t;

    // What a bus name is to a kind of session (see its RoleOf).
    enum class NameRole {
        Other,
        FrontEnd, // the service itself
        BackEnd,  // what serves it on this desktop
    };

    // How an opening ended.
    enum class Outcome {
        Started,         // events go through from now on
        Refused,         // by the desktop: a back end just started may give leave later
        RefusedByPerson, // the person's answer
        Unavailable,     // no such service on this desktop
        NotAnswering,    // the service or what serves it is gone or gave no answer in time
    };

    // Told once, when the opening ends; with the technical reason (English, for the log)
    // unless Started. Never told once Close or Drop was called.
    std::function<void(Outcome, const std::string& why)> opened;
    // The desktop ended the session, or refused one of its events (`refused`): told at
    // most once, never once Close or Drop was called.
    std::function<void(const std::string& why, bool refused)> lost;

    // Asks the desktop for a session; the answer may take minutes (a person is asked).
    virtual void Open() = 0;
    // Whether the desktop has named the session (it exists on its side).
    bool Named() const { return !path_.isEmpty(); }

    // The events of a started session. Press and PressButton keep in mind what they hold
    // down until its release; a release of what this session never pressed sends nothing.
    void Key(Keysym keysym, bool down);
    void Press(Keysym keysym);
    void Unpress(Keysym keysym);
    void PressButton(int code);
    void UnpressButton(int code);
    // Turns the wheel: positive steps scroll down.
    void Scroll(int notches);
    void Move(int dx, int dy);
    void DropMotions() { events_.DropMotions(); }

    // Ends the session and deletes the object: releases what is held, last pressed first,
    // then closes the session; `closed` runs once the desktop has answered the close (or
    // refused it). One still being opened is closed once the desktop names it, and
    // `closed` is not run for it (nobody waits for a session that held nothing).
    void Close(std::function<void()> closed);
    bool Closing() const { return closing_; }
    // The desktop has ended the session: nothing more goes out, and what it held is the
    // desktop's to release. Deletes the object.
    void Drop();

protected:
    RemoteSession(QDBusConnection bus, QObject* parent);

    // The calls of this kind of session (its path is Path()).
    virtual QDBusMessage KeyCall(Keysym keysym, bool down) const = 0;
    virtual QDBusMessage ButtonCall(int code, bool down) const = 0;
    virtual QDBusMessage MotionCall(double dx, double dy) const = 0;
    virtual QDBusMessage ScrollCall(int notches) const = 0;
    virtual QDBusMessage CloseCall() const = 0;
    // Subscribes to (or, with false, drops) the desktop's notice that it closed the
    // session, which is to call Ended().
    virtual void WatchClosed(bool watch) = 0;

    // For the kinds: the desktop named the session; false when it is no longer wanted
    // (it is being closed), in which case the opening stops there.
    bool Name(QString path);
    // The opening ended (ignored once the session is being closed).
    void Finish(Outcome outcome, const std::string& why = {});
    // For the kinds, at each answer of the opening: whether the session is no longer
    // wanted, in which case the opening stops there (a session not yet named is deleted).
    bool Abandoned();
    // The desktop closed the session.
    void Ended();
    // Sends `keysym` before any other event, with `settle` after its answer before the next.
    void KeyFirst(Keysym keysym, std::chrono::milliseconds settle);
    // Whether a call's error says that what it called stayed silent until the timeout.
    static bool Silent(const QDBusError& error);
    // Whether a call's error says that nobody answered it (silent, or gone), not that the
    // desktop refused it.
    static bool Unanswered(const QDBusError& error);
    // Sends `call` on the session's bus; `answered` runs with its reply (an error when it
    // failed) unless the session is deleted first.
    void Ask(const QDBusMessage& call, std::function<void(const QDBusPendingCall&)> answered);

    const QString& Path() const { return path_; }
    QDBusConnection& Bus() { return bus_; }

private:
    void SendClose();

    QDBusConnection bus_;
    QString path_;
    SessionEvents events_;
    bool closing_ = false;
    bool watching_ = false; // WatchClosed(true) is in force
    bool finished_ = false; // `opened` was told
    bool lostTold_ = false;
    std::function<void()> closed_;
    std::vector<Keysym> heldKeys_; // in the order pressed
    std::vector<int> heldButtons_;
};
