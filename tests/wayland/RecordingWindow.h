#pragma once

// What the Wayland tests share: waiting with Qt's events flowing, the rig's folder, and
// the recording window (wl_recorder) whose lines a test reads back.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

// Runs Qt's events until `done` holds; false when `milliseconds` pass first.
inline bool WaitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The rig's folder (with-wayland.sh, with-sway.sh).
inline QString RigDir() {
    return qEnvironmentVariable("QUILMARO_WAYLAND_DIR");
}

// The recording window (the program QUILMARO_WL_RECORDER names), its lines read from a
// file in the rig's folder; killed with this object.
class RecordingWindow {
public:
    RecordingWindow() {
        log_ = RigDir() + QStringLiteral("/recorder-%1.log").arg(++count_);
        process_.setStandardOutputFile(log_);
        process_.start(QString::fromUtf8(QUILMARO_WL_RECORDER), {});
    }
    ~RecordingWindow() {
        process_.kill();
        process_.waitForFinished(2000);
    }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    QStringList Lines() const {
        QFile file(log_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool Has(const QString& line) const { return Lines().contains(line); }

private:
    static inline int count_ = 0;
    QString log_;
    QProcess process_;
};
