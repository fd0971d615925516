#pragma once

#include "RunningPeaks.h"
#include "WaveInput.h"

#include <cstddef>
#include <cstdint>
#include <deque>

class QObject;

// The queued blocks of a recording device and what fills them: sound is copied into the
// oldest block first, and every block that fills (or is returned) leaves the queue before
// its MM_WIM_DATA event is posted, so the user-interface thread only ever reads a block the
// capture side has let go of. Running peaks of the block being filled are posted as
// RunningPeaksEvent while reporting is on. Plain state: the owner serialises every call but
// Tell, which touches no state and is made once the owner's lock is let go of: a thread
// woken by an event would otherwise wake only to wait for that lock.
class BlockQueue {
public:
    BlockQueue(QObject* target, std::int32_t channelCount, std::int32_t bitsPerSample)
        : target_(target), running_(channelCount, bitsPerSample) {}

    // What a call has done that the target is to be told, in this order.
    struct Done {
        int blocks = 0; // blocks that left the queue: an MM_WIM_DATA event each
        bool peaksRose = false;
        UnitEntradaDeSo::ChannelPeaks peaks; // the running peaks, when they rose
    };

    // Queues a block after the others; one still queued is refused, as a device refuses
    // it: queuing it twice would let two fills race over one buffer.
    void Add(WaveHeader& header);
    // Copies recorded sound into the blocks, oldest first; with no block queued it is
    // dropped, as a device without buffers drops it.
    [[nodiscard]] Done Fill(const std::uint8_t* bytes, std::size_t length);
    // Returns every queued block.
    [[nodiscard]] Done ReturnAll();
    // Posts the events of what was done.
    void Tell(const Done& done) const;
    // Forgets the queue without events (the device is closing).
    void Clear() { queue_.clear(); }
    // The sound so far is not continued by what comes next (an outage): the blocks start
    // again from their beginning, so that a block is always one unbroken stretch.
    void Restart();
    // Running peaks are told only while one of them is above `above`.
    void ReportRunningPeaks(bool on, std::int32_t above);

private:
    void ReturnOldest(Done& done);

    QObject* const target_;
    std::deque<WaveHeader*> queue_;
    bool reportPeaks_ = false;
    std::int32_t reportAbove_ = 0;
    RunningPeaks running_; // of the oldest queued block, the one being filled
};
