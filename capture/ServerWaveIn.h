#pragma once

#include "BlockQueue.h"
#include "WaveInput.h"

#include <QString>
#include <QThreadPool>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QObject;

// A recording device on a sound server, whichever server it is: it holds the queued
// blocks, decides its open, tells its target what it hears from, and paces its way back
// when the server or its source goes away. A backend connects, fills and disconnects, and
// says what happened through the protected calls below.
//
// Threads. Every WaveInDevice call runs on the user-interface thread. The backend's loop
// runs on a thread of its own, and both sides hold the loop's lock while they touch the
// device's state: the protected calls below are all made with that lock held, unless said
// otherwise. The blocks have a lock of their own, taken inside the loop's, so that a
// thread that only fills them (a graph's data thread) takes no other. A filling thread
// writes only into queued blocks, in the order they were queued, and takes a block off the
// queue before it posts that block's MM_WIM_DATA event; the user-interface thread reads a
// block only after its event has arrived and before it queues it again. A block therefore
// has one owner at any moment.
//
// The device stays on the source it opened on, remembered by name. When the server or
// that source goes away, the device keeps its queued blocks, stays open, posts a lost
// SourceStateEvent, and records from that same source again once it is back, after a
// SourceStateEvent saying so. Once recording, it also says when its source has one channel.
//
// The fragment the server is asked for follows what the sound is wanted for. Each fragment
// the server sends wakes the program (and the server) once. While the running peaks are
// reported (fast response) every fragment may decide a press, so they are short. Otherwise
// only whole blocks are looked at, but a block is handed over only with the fragment that
// holds its last frame, and a block's end falls anywhere in a fragment: a press waits half
// a fragment more on average, a whole one at worst. Whole blocks as fragments would make
// it wait up to a block more (measured: 75 ms more on average); a third of a block (31 ms
// with the program's blocks) costs about 5 ms on average over fast fragments and wakes
// the program a third less often.
class ServerWaveInDevice : public WaveInDevice {
public:
    ~ServerWaveInDevice() override = default;
    ServerWaveInDevice(const ServerWaveInDevice&) = delete;
    ServerWaveInDevice& operator=(const ServerWaveInDevice&) = delete;

    // Starts the open without waiting for it: within OpenTimeout the stream records, the
    // chosen source is known to be absent (the device then opens lost), or the open fails,
    // and `decided` is told the result once, on the loop's thread with the lock held.
    // Non-zero when the loop cannot start or the server cannot even be asked (`decided` is
    // not told then).
    int Begin(std::function<void(int)> decided = {});
    // Begins and waits for the decision. Never on the loop's thread.
    int Open();

    void PrepareHeader(WaveHeader& header) final { header.dwFlags |= WHDR_PREPARED; }
    void AddBuffer(WaveHeader& header) final;
    void Start() final;
    void Reset() final;
    void ReportRunningPeaks(bool on, std::int32_t above) final;
    // A backend's destructor closes too, while its loop can still be stopped.
    void Close() final;

protected:
    static constexpr std::chrono::milliseconds OpenTimeout{3000};
    // A server that is gone sends no events: it is asked again at this pace until it answers.
    static constexpr std::chrono::milliseconds ReconnectInterval{200};
    // A stream that failed while its source is there is tried again after a pause, so that
    // a lasting refusal does not become a busy loop.
    static constexpr std::chrono::milliseconds RetryInterval{1000};

    // The fragment asked for while the running peaks are reported: a press acts within
    // about this much of reaching the microphone.
    static constexpr std::chrono::milliseconds FastFragment{20};
    // The fragments a block is asked for in otherwise.
    static constexpr std::uint32_t FragmentsPerBlock = 3;

    ServerWaveInDevice(QObject* target, std::int32_t channelCount, std::int32_t bitsPerSample,
                       std::uint32_t sampleRate, std::string sourceName);

    // Holds the loop's lock for a scope.
    class LoopGuard {
    public:
        explicit LoopGuard(ServerWaveInDevice& device) : device_(device) { device_.LockLoop(); }
        ~LoopGuard() { device_.UnlockLoop(); }
        LoopGuard(const LoopGuard&) = delete;
        LoopGuard& operator=(const LoopGuard&) = delete;

    private:
        ServerWaveInDevice& device_;
    };

    // What the backend does.

    // Starts the loop and the first connection to the server. Once, without the lock;
    // non-zero when the loop cannot start or the server cannot even be asked.
    virtual int StartConnecting() = 0;
    // Whether there is a loop to lock: from StartConnecting until StopLoop.
    virtual bool LoopRunning() const = 0;
    virtual void LockLoop() = 0;
    virtual void UnlockLoop() = 0;
    // Waits in the loop until the open is decided; a backend whose loop keeps no deadline
    // of its own gives up here at OpenTimeout.
    virtual void WaitForDecision() = 0;
    // The open has just been decided: wakes a thread waiting in WaitForDecision.
    virtual void WakeOpener() = 0;
    // Lets the stream run or holds it, as recording starts or stops; a stream connected
    // later starts as Recording says.
    virtual void RunStream(bool on) = 0;
    // FragmentFrames has changed: asks the server for fragments of that many frames from now
    // on, where there is a stream (one connected later asks for them from the start).
    virtual void FollowFragment() = 0;
    // Lets go of the timers, the stream and the server; the device is closed already.
    virtual void Disconnect() = 0;
    // Joins the loop's thread. Without the lock.
    virtual void StopLoop() = 0;
    // Lets go of the stream, now or on the loop's next turn; a lost source said it.
    virtual void DropStream() = 0;
    // Calls Retry after `delay`, on the loop's thread.
    virtual void ArmRetry(std::chrono::milliseconds delay) = 0;
    // Connects to the server again; false when it cannot even be asked.
    virtual bool ConnectServer() = 0;
    // With the server there, records from the remembered source again if it is back.
    virtual void RetrySource() = 0;
    // The source as log lines name it.
    virtual QString SourceLabel() const = 0;

    // Either lock held.
    bool Recording() const { return recording_; }
    // Copies recorded sound into the blocks; false (the sound dropped) while not recording.
    // Takes only the blocks' lock, and posts the events of the blocks it finished once it
    // has let go of it.
    bool Fill(const std::uint8_t* bytes, std::size_t length);
    // The length of the block queued last, 0 before any: what a server's buffer is sized by.
    std::uint32_t BlockLength() const;
    // The frames of each fragment the server should send now, at the recorded rate: see the
    // class's comment. Takes only the blocks' lock.
    std::uint32_t FragmentFrames() const;
    // FragmentFrames as the capture log says it (the figures scripts read it there).
    QString FragmentText() const;

    // What the backend saw, on the loop's thread.

    bool OpenDecided() const { return openResult_ != Pending; }
    void DecideOpen(int result);
    // No decision by OpenTimeout: no source, or no server if it never answered.
    void GiveUpOpen(bool serverAnswered);
    // The chosen source is absent: a source that is waited for, the device open but lost.
    void WaitForSource();
    // The stream records: the open succeeds, or after an outage the blocks start again.
    void StreamStarted();
    void Describe(QString description) { description_ = std::move(description); }
    // Tells the target what can be heard, once per change; a negative channel count keeps
    // the last known one.
    void Report(bool lost, int channels = -1);
    // The source is gone: said at once, and the stream dropped.
    void Lost();
    // The stream failed (`why` for the log). During the open that fails it with `code`, and
    // false is returned; afterwards the input is lost, and true.
    bool StreamGone(int code, const QString& why);
    // The stream failed while its source is there: try again after a pause.
    void SourceRefused();
    // The connection to the server is lost (`why` is the log line): reconnect at its pace.
    void ServerGone(const QString& why);
    // ArmRetry's time has come.
    void Retry();

    bool Closed() const { return closed_; }
    bool IsLost() const { return lost_; }
    bool Reconnecting() const { return reconnecting_; }
    // Empty for the server's default until the server says which source that is.
    const std::string& SourceName() const { return sourceName_; }
    void RememberSource(std::string name) { sourceName_ = std::move(name); }

private:
    static constexpr int Pending = -1;

    QObject* const target_;
    std::function<void(int)> decided_;
    bool closed_ = false;
    int openResult_ = Pending;
    bool reconnecting_ = false;
    std::string sourceName_;
    // What was last reported to the target.
    bool reported_ = false;
    bool lost_ = false;
    int channels_ = 0;
    QString description_;

    const std::uint32_t frameBytes_;
    const std::uint32_t sampleRate_;

    // `recording_` and `reportingPeaks_` are written holding both locks.
    mutable std::mutex blocksMutex_;
    bool recording_ = false;
    bool reportingPeaks_ = false;
    std::uint32_t blockLength_ = 0;
    BlockQueue blocks_;
};

// Whether a server can be asked for `format` as it is: linear PCM, one or two channels of
// 8 or 16 bits, with the block align and byte rate of those frames.
bool IsPlainPcm(const WaveFormat& format);

// The wave input on a sound server: the open, waited for or not, the chosen source, and
// the listing of sources without waiting. A backend makes its devices and lists sources.
class ServerWaveInDriver : public WaveInDriver {
public:
    // A chosen source that is absent is no failure: the device opens lost and waits for it.
    // The target must outlive the device.
    int Open(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format,
             QObject* target) final;
    // The same open, answered on the target's thread once decided (within a few seconds).
    std::unique_ptr<Opening> BeginOpen(const WaveFormat& format, QObject* target,
                                       OpenReply reply) final;
    std::vector<SoundSource> ListSources() final { return list_(); }
    // ListSources on a thread of its own, answered on the application's thread.
    void ListSourcesLater(QObject* context,
                          std::function<void(std::vector<SoundSource>)> listed) final;
    void ChooseSource(std::string name) final { sourceName_ = std::move(name); }

protected:
    // Where an open begun without waiting is waited for: nowhere, its device deciding on
    // its loop's thread; or on the driver's own thread, for a device that gives up on a
    // silent server only while waiting.
    enum class OpenWaiting { Never, OnOwnThread };
    // Lists the server's sources; any thread, touching nothing of the driver.
    using Lister = std::vector<SoundSource> (*)();
    // A device recording exactly `format` from `source` (empty: the server's default), or
    // nothing when the format cannot be recorded exactly.
    using Maker = std::unique_ptr<ServerWaveInDevice> (*)(const WaveFormat& format, QObject* target,
                                                          std::string source);

    ServerWaveInDriver(Lister list, Maker make, OpenWaiting waiting);

private:
    const Lister list_;
    const Maker make_;
    const OpenWaiting waiting_;
    std::string sourceName_;
    // Listings and waiting opens, one at a time, never on the user-interface thread; one
    // under way is waited for when the driver goes.
    QThreadPool thread_;
};
