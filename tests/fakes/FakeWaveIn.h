#pragma once

#include "WaveInput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A recording fake of the wave input: every call is logged in order; an open can be told
// to fail, or to wait (`holdOpens`) until the test answers it (`AnswerOpen`), as a slow
// server would; finished blocks are produced on demand with `Complete`, which fills the
// oldest queued block and posts its MM_WIM_DATA event to the target, as a device would.
class FakeWaveIn final : public WaveInDriver {
public:
    struct Call {
        std::string what; // "open", "prepare", "add", "start", "reset", "close",
                          // "peaks on", "peaks off"; for held opens "begin open",
                          // "abandon"
        const WaveHeader* header = nullptr;
        std::uint32_t length = 0; // the header's buffer length at the call; for "peaks on",
                                  // the level the peaks are told above
        WaveFormat format{};      // for "open"
    };

    int openResult = 0;     // what the next opens return
    bool holdOpens = false; // BeginOpen waits for AnswerOpen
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

    std::unique_ptr<Opening> BeginOpen(const WaveFormat& format, QObject* newTarget,
                                       OpenReply reply) override {
        if (!holdOpens)
            return WaveInDriver::BeginOpen(format, newTarget, std::move(reply));
        calls.push_back({"begin open", nullptr, 0, format});
        held = std::make_shared<HeldOpen>(HeldOpen{format, newTarget, std::move(reply)});
        return std::make_unique<HeldOpening>(*this, held);
    }
    bool OpenHeld() const { return held != nullptr; }
    // Decides the held open now, as Open would (with openResult), and answers it. False
    // when no open is held (none begun, or abandoned).
    bool AnswerOpen() {
        const std::shared_ptr<HeldOpen> pending = std::exchange(held, nullptr);
        if (!pending)
            return false;
        std::unique_ptr<WaveInDevice> device;
        const int result = Open(device, pending->format, pending->target);
        std::exchange(pending->reply, nullptr)(result, std::move(device));
        return true;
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
    struct HeldOpen {
        WaveFormat format;
        QObject* target;
        OpenReply reply;
    };
    class HeldOpening final : public Opening {
    public:
        HeldOpening(FakeWaveIn& owner, std::shared_ptr<HeldOpen> open)
            : owner_(owner), open_(std::move(open)) {}
        ~HeldOpening() override {
            if (owner_.held == open_) {
                owner_.held = nullptr;
                owner_.calls.push_back({"abandon", nullptr, 0, {}});
            }
        }

    private:
        FakeWaveIn& owner_;
        std::shared_ptr<HeldOpen> open_;
    };
    std::shared_ptr<HeldOpen> held;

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
        void ReportRunningPeaks(bool on, std::int32_t above) override {
            owner_.calls.push_back({on ? "peaks on" : "peaks off", nullptr,
                                    static_cast<std::uint32_t>(above), {}});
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
