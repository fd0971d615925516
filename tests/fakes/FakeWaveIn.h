#pragma once

#include "WaveInput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <deque>
#include <memory>
#include <string>
#include <vector>

// A recording fake of the wave input: every call is logged in order; an open can be told
// to fail; finished blocks are produced on demand with `Complete`, which fills the oldest
// queued block and posts its MM_WIM_DATA event to the target, as a device would.
class FakeWaveIn final : public WaveInDriver {
public:
    struct Call {
        std::string what;          // "open", "prepare", "add", "start", "reset", "close",
                                   // "peaks on", "peaks off"
        const WaveHeader* header = nullptr;
        std::uint32_t length = 0;  // the header's buffer length at the call
        WaveFormat format{};       // for "open"
    };

    int openResult = 0;            // what the next opens return
    std::vector<Call> calls;
    std::deque<WaveHeader*> queue; // the blocks the open device holds, oldest first
    QObject* target = nullptr;
    bool open = false;

    int Open(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format,
             QObject* newTarget) override {
        calls.push_back({"open", nullptr, 0, format});
        if (openResult != 0)
            return openResult;
        target = newTarget;
        open = true;
        device = std::make_unique<Device>(*this);
        return 0;
    }

    // Fills the oldest queued block with `bytes` (repeated) and announces it.
    void Complete(const std::vector<std::uint8_t>& bytes = {}) {
        if (queue.empty())
            return;
        WaveHeader* header = queue.front();
        queue.pop_front();
        for (std::uint32_t i = 0; i < header->dwBufferLength && !bytes.empty(); ++i)
            header->lpData[i] = bytes[i % bytes.size()];
        header->dwBytesRecorded = header->dwBufferLength;
        header->dwFlags |= WHDR_DONE;
        Post();
    }

    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const auto& call : calls)
            names.push_back(call.what);
        return names;
    }

private:
    void Post() {
        if (target)
            QCoreApplication::postEvent(target, new QEvent(MM_WIM_DATA));
    }

    class Device final : public WaveInDevice {
    public:
        explicit Device(FakeWaveIn& owner) : owner_(owner) {}
        ~Device() override { Close(); }
        void PrepareHeader(WaveHeader& header) override {
            header.dwFlags |= WHDR_PREPARED;
            owner_.calls.push_back({"prepare", &header, header.dwBufferLength, {}});
        }
        void AddBuffer(WaveHeader& header) override {
            owner_.calls.push_back({"add", &header, header.dwBufferLength, {}});
            owner_.queue.push_back(&header);
        }
        void Start() override { owner_.calls.push_back({"start", nullptr, 0, {}}); }
        void ReportRunningPeaks(bool on) override {
            owner_.calls.push_back({on ? "peaks on" : "peaks off", nullptr, 0, {}});
        }
        void Reset() override {
            owner_.calls.push_back({"reset", nullptr, 0, {}});
            while (!owner_.queue.empty()) {
                owner_.queue.pop_front();
                owner_.Post();
            }
        }
        void Close() override {
            if (closed_)
                return;
            closed_ = true;
            owner_.calls.push_back({"close", nullptr, 0, {}});
            owner_.open = false;
            owner_.queue.clear();
        }

    private:
        FakeWaveIn& owner_;
        bool closed_ = false;
    };
};
