#pragma once

#include "WaveInput.h"

#include <QThreadPool>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The wave input on PipeWire's own API: a capture stream (pw_stream) on a thread loop,
// with no PulseAudio layer between the program and the graph.
//
// Threads and hand-over. Every WaveInDevice call runs on the user-interface thread. The
// connection's callbacks run on the thread loop's own thread, and both sides hold the
// thread loop's lock while they touch the connection's state. The sound arrives on the
// graph's data thread (the capture thread), which fills the blocks under a lock of the
// blocks' own, as does every call that touches them: the capture thread writes only into
// queued blocks, in the order they were queued, and takes a block off the queue (under
// that lock) before it posts that block's MM_WIM_DATA event; the user-interface thread
// reads a block only after its event has arrived and before it queues it again. The
// capture thread touches nothing else of the program.
//
// The stream asks the graph for one fragment of latency (about 20 ms) and for the
// program's own format: the graph converts rate and format, so the program sees exactly
// the format it opened. The device stays on the source it opened on (its node name, which
// is the name the PulseAudio layer gives the same source): the stream names it as its
// target and may not be moved. When the server or that source goes away, the device keeps
// its queued blocks, stays open, posts a lost SourceStateEvent, and records from that same
// source again as soon as the graph shows it (or, with the server itself gone, as soon as a
// connection succeeds), after a SourceStateEvent saying so. Once recording, it also says
// when its source has one channel.
//
// The client and its stream name themselves as the application (name, AppStream id, icon)
// and as an accessibility capture stream (media.role Accessibility, media.category Capture).
class PipeWireWaveInDriver final : public WaveInDriver {
public:
    // Connects to the PipeWire server the client variables name (PIPEWIRE_REMOTE,
    // PIPEWIRE_RUNTIME_DIR, XDG_RUNTIME_DIR); never starts one. Returns within a few
    // seconds even when the server does not answer: WAVERR_NOSERVER, WAVERR_NODEVICE or
    // WAVERR_BADFORMAT on failure. A chosen source that is absent is no failure: the device
    // opens lost and waits for it. The target must outlive the device.
    int Open(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format,
             QObject* target) override;
    // The same open, its waiting done on a thread of its own.
    std::unique_ptr<Opening> BeginOpen(const WaveFormat& format, QObject* target,
                                       OpenReply reply) override;

    // The graph's audio sources, by node name, in the graph's order; a sink's monitor is
    // no source here. Empty when no server answers within about a second.
    std::vector<SoundSource> ListSources() override;
    void ChooseSource(std::string name) override { sourceName_ = std::move(name); }
    void ListSourcesLater(QObject* context,
                          std::function<void(std::vector<SoundSource>)> listed) override;

    // Whether a PipeWire server answers on its own socket within about a second.
    static bool ServerAnswers();

private:
    std::string sourceName_;
    QThreadPool waiting_; // opens and listings wait here, one at a time, never on the UI thread
};
