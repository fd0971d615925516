#pragma once

#include "WaveInput.h"

#include <QThreadPool>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The wave input on PulseAudio: a record stream from the default source, on the
// asynchronous client API (a threaded main loop and a read callback).
//
// Threads and hand-over. Every WaveInDevice call runs on the user-interface thread; the
// stream's callbacks run on the main loop's own thread (the capture thread). Both sides
// hold the main loop's lock while they touch the device's state, so the queue of blocks
// is never seen half updated. The capture thread writes only into blocks that are in the
// queue, in the order they were queued, and takes a block off the queue (under the lock)
// before it posts that block's MM_WIM_DATA event; the user-interface thread reads a block
// only after its event has arrived and before it queues it again. A block therefore has
// one owner at any moment. The capture thread touches nothing else of the program: no
// sample array, no widget.
//
// The device stays on the source it opened on (remembered by name; the server may not move
// the stream). When the server or that source goes away, the device keeps its queued
// blocks, stays open from the program's point of view, posts a lost SourceStateEvent, and
// records from that same source again as soon as the server announces it (or, with the
// server itself gone, as soon as a connection succeeds); blocks flow again, after a
// SourceStateEvent saying so. Once recording, it also says when its source has one channel.
//
// The client names itself to the server as the application (name, AppStream id, icon)
// and its stream as an accessibility stream (media.role a11y).
class PulseWaveInDriver final : public WaveInDriver {
public:
    // Connects to the server named by the client variables (PULSE_SERVER, PULSE_SOURCE
    // and the client configuration); never starts a server. Returns within a few seconds
    // even when the server does not answer: WAVERR_NOSERVER, WAVERR_NODEVICE or
    // WAVERR_BADFORMAT on failure. A chosen source that is absent is no failure: the
    // device opens lost and waits for it. The target must outlive the device.
    int Open(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format,
             QObject* target) override;
    // The same open, answered on the target's thread once decided (within the same few
    // seconds); nothing waits for it meanwhile.
    std::unique_ptr<Opening> BeginOpen(const WaveFormat& format, QObject* target,
                                       OpenReply reply) override;

    // Lists the server's sources without the monitors of its outputs (they hear the
    // computer's own sound, not a switch).
    std::vector<SoundSource> ListSources() override;
    // ListSources on a thread of its own, answered on the application's thread.
    void ListSourcesLater(QObject* context,
                          std::function<void(std::vector<SoundSource>)> listed) override;
    // With no source chosen PULSE_SOURCE is honoured, as in every PulseAudio client.
    void ChooseSource(std::string name) override { sourceName_ = std::move(name); }

private:
    std::string sourceName_;
    // One listing at a time; a listing still under way is waited for (at most a second)
    // when the driver goes.
    QThreadPool listing_;
};
