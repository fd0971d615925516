#pragma once

#include <QEvent>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QObject;

// Our wave-input layer: the six operations (open, prepare, queue, start, reset, close)
// and the two records the capture module relies on. Backends live in subfolders; tests
// use recording fakes.

// The event a device posts to its target for every finished block, handled on the
// user-interface thread. It carries nothing: the receiver knows which block is due.
inline constexpr QEvent::Type MM_WIM_DATA = static_cast<QEvent::Type>(QEvent::User + 0x3C0);

// What a device reporting running peaks posts to its target when sound it has just
// written into the block being filled raised either channel's peak of that block: the
// two peaks so far, in physical order, meaning what the block's decoded peaks mean.
// Two numbers, never the sound itself. Handled on the user-interface thread.
inline constexpr QEvent::Type RunningPeaksEventType =
    static_cast<QEvent::Type>(QEvent::User + 0x3C1);
class RunningPeaksEvent final : public QEvent {
public:
    RunningPeaksEvent(std::int32_t leftPeak, std::int32_t rightPeak)
        : QEvent(RunningPeaksEventType), left(leftPeak), right(rightPeak) {}
    const std::int32_t left;
    const std::int32_t right;
};

// The event a device posts to its target when what it hears from changes: its source
// gone or back, or found to have fewer channels than recorded. Handled on the
// user-interface thread; a device posts none after Close.
inline constexpr QEvent::Type WIM_SOURCE_STATE = static_cast<QEvent::Type>(QEvent::User + 0x3D0);

class SourceStateEvent final : public QEvent {
public:
    SourceStateEvent(bool isLost, int channelCount, QString name)
        : QEvent(WIM_SOURCE_STATE), lost(isLost), channels(channelCount),
          description(std::move(name)) {}

    const bool lost;           // nothing can be heard: the server or the source is gone
    const int channels;        // the source's own channel count; 0 while unknown
    const QString description; // the source as the desktop names it, for messages
};

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

// The recording format handed to the device.
struct WaveFormat {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
};

// One recording block as the device sees it. The caller owns the memory and keeps
// both the header and the data at the same address while the device holds them.
struct WaveHeader {
    std::uint8_t* lpData = nullptr;
    std::uint32_t dwBufferLength = 0;
    std::uint32_t dwBytesRecorded = 0;
    std::uint32_t dwFlags = 0;
};

inline constexpr std::uint32_t WHDR_DONE = 0x1;
inline constexpr std::uint32_t WHDR_PREPARED = 0x2;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;

// Error codes of a failed open (any non-zero value is an error).
inline constexpr int WAVERR_NOSERVER = 2;    // no sound server answered
inline constexpr int WAVERR_NODEVICE = 6;    // no input source
inline constexpr int WAVERR_BADFORMAT = 32;  // format refused or outside our limits

// An open recording device. All calls on the UI thread.
class WaveInDevice {
public:
    virtual ~WaveInDevice() = default;
    // Makes a block ready to be queued. Never fails visibly.
    virtual void PrepareHeader(WaveHeader& header) = 0;
    // Queues a block after those queued before it; it comes back full, with one
    // MM_WIM_DATA event to the target. Never fails visibly.
    virtual void AddBuffer(WaveHeader& header) = 0;
    // Starts recording into the queued blocks.
    virtual void Start() = 0;
    // Stops recording and returns every queued block, each with its MM_WIM_DATA event.
    virtual void Reset() = 0;
    // Reports (or stops reporting) the running peaks of the block being filled with
    // RunningPeaksEvent, whenever sound raised one of them and one is above `above` (lower
    // peaks decide nothing); off when opened. Never fails visibly.
    virtual void ReportRunningPeaks(bool on, std::int32_t above) = 0;
    // Releases the device; no event is posted afterwards. Also done by the destructor.
    virtual void Close() = 0;
};

// An input source the person may choose, as the sound server lists it.
struct SoundSource {
    std::string name;        // the server's name, stable across restarts
    std::string description; // what the desktop shows
    int channels = 0;
    bool isDefault = false; // the system's default input now
};

// The system's wave input: opens the chosen input source, the default one unless told.
class WaveInDriver {
public:
    virtual ~WaveInDriver() = default;
    // The sources that may be chosen, in the server's order; empty when none can be
    // listed. UI thread; may block for about a second when the server does not answer.
    virtual std::vector<SoundSource> ListSources() { return {}; }
    // The source the next Open records from, by name; empty for the system's default.
    virtual void ChooseSource(std::string name) { static_cast<void>(name); }
    // Opens the default source recording in exactly `format`; finished blocks are
    // announced to `target` by MM_WIM_DATA events. On success returns 0 and sets
    // `device`; otherwise returns a non-zero error code and leaves `device` empty.
    // UI thread; may wait a few seconds on a server that does not answer (BeginOpen does
    // not).
    virtual int Open(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format,
                     QObject* target) = 0;

    // An open under way; destroying it abandons the open: its reply never comes, and a
    // device it made is closed.
    class Opening {
    public:
        virtual ~Opening() = default;
    };
    // What Open returns and sets, handed over on the user-interface thread.
    using OpenReply = std::function<void(int result, std::unique_ptr<WaveInDevice> device)>;
    // Opens as Open does without waiting for the server: `reply` runs later on the
    // user-interface thread, while the returned opening lives. The default opens through
    // Open and replies before returning (and returns nothing), for drivers that never
    // wait. UI thread.
    virtual std::unique_ptr<Opening> BeginOpen(const WaveFormat& format, QObject* target,
                                               OpenReply reply) {
        std::unique_ptr<WaveInDevice> device;
        const int result = Open(device, format, target);
        reply(result, std::move(device));
        return nullptr;
    }
    // Lists the sources as ListSources does without waiting for the server: `listed` runs
    // later on the user-interface thread, unless `context` is gone by then. The default
    // lists through ListSources and answers before returning. UI thread.
    virtual void ListSourcesLater(QObject* context,
                                  std::function<void(std::vector<SoundSource>)> listed) {
        static_cast<void>(context);
        listed(ListSources());
    }
};
