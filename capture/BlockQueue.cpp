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

void BlockQueue::Fill(const std::uint8_t* bytes, std::size_t length) {
    bool rose = false;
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
            ReturnOldest();
            rose = false;
        } else if (reportPeaks_) {
            rose = running_.Update(header.lpData, header.dwBytesRecorded) || rose;
        }
    }
    // A fragment that raised no peak would only repeat what the window has decided.
    if (rose && target_) {
        const UnitEntradaDeSo::ChannelPeaks peaks = running_.Peaks();
        QCoreApplication::postEvent(target_, new RunningPeaksEvent(peaks.left, peaks.right));
    }
}

void BlockQueue::ReturnAll() {
    while (!queue_.empty())
        ReturnOldest();
}

void BlockQueue::Restart() {
    for (WaveHeader* header : queue_)
        header->dwBytesRecorded = 0;
    running_.Clear();
}

void BlockQueue::ReportRunningPeaks(bool on) {
    reportPeaks_ = on;
    // Turned on midway, the next fragment takes in the block from its start.
    running_.Clear();
}

void BlockQueue::ReturnOldest() {
    WaveHeader* header = queue_.front();
    queue_.pop_front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    running_.Clear();
    if (target_)
        QCoreApplication::postEvent(target_, new QEvent(MM_WIM_DATA));
}
