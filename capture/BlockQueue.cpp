#include "BlockQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <cstring>

void BlockQueue::Add(WaveHeader& header) {
    if (header.dwFlags & WHDR_INQUEUE)
        return;
    header.dwBytesRecorded = 0;
    header.dwFlags = (header.dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    queue_.push_back(&header);
}

BlockQueue::Done BlockQueue::Fill(const std::uint8_t* bytes, std::size_t length) {
    Done done;
    while (length > 0 && !queue_.empty()) {
        WaveHeader& header = *queue_.front();
        const std::size_t part =
            std::min<std::size_t>(header.dwBufferLength - header.dwBytesRecorded, length);
        if (part > 0)
            std::memcpy(header.lpData + header.dwBytesRecorded, bytes, part);
        header.dwBytesRecorded += static_cast<std::uint32_t>(part);
        bytes += part;
        length -= part;
        if (header.dwBytesRecorded == header.dwBufferLength) {
            // The block's own event follows: it judges all of it.
            ReturnOldest(done);
            done.peaksRose = false;
        } else if (reportPeaks_ && running_.Update(header.lpData, header.dwBytesRecorded)) {
            done.peaksRose = true;
        }
    }
    // A fragment that raised no peak would only repeat what the window has decided, and
    // peaks no higher than `above` decide nothing (an 8-bit source's silence is 1).
    done.peaks = running_.Peaks();
    done.peaksRose =
        done.peaksRose && std::max(done.peaks.left, done.peaks.right) > reportAbove_;
    return done;
}

BlockQueue::Done BlockQueue::ReturnAll() {
    Done done;
    while (!queue_.empty())
        ReturnOldest(done);
    return done;
}

void BlockQueue::Tell(const Done& done) const {
    if (!target_)
        return;
    for (int i = 0; i < done.blocks; ++i)
        QCoreApplication::postEvent(target_, new QEvent(MM_WIM_DATA));
    if (done.peaksRose)
        QCoreApplication::postEvent(target_, new RunningPeaksEvent(done.peaks.left, done.peaks.right));
}

void BlockQueue::Restart() {
    for (WaveHeader* header : queue_)
        header->dwBytesRecorded = 0;
    running_.Clear();
}

void BlockQueue::ReportRunningPeaks(bool on, std::int32_t above) {
    reportPeaks_ = on;
    reportAbove_ = above;
    // Turned on midway, the next fragment takes in the block from its start.
    running_.Clear();
}

void BlockQueue::ReturnOldest(Done& done) {
    WaveHeader* header = queue_.front();
    queue_.pop_front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    running_.Clear();
    ++done.blocks;
}
