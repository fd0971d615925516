/*
 * Turns scanner steps into speech through speech-dispatcher and event sounds through libcanberra,
 * without making the caller wait for either service. Follow decides on the caller's thread what is
 * to be heard and leaves it with the Worker, whose own thread takes it and calls the services. The
 * two sides share one mutex: one condition variable wakes the thread, the other reports back that
 * it is idle or finished. Waiting work is bounded, as a newer utterance replaces the one not yet
 * taken and at most two sounds wait. The thread starts with the first wanted feedback and is ended
 * by the destructor.
 */
#include "ScanFeedback.h"

#include "InputLog.h"
#include "ScanTexts.h"

#include <canberra.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <libspeechd.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// The freedesktop sound theme's events: a light tick for a move, a chime for a choice.
constexpr const char* MoveSound = "audio-volume-change";
constexpr const char* ChoiceSound = "complete";
// Moves and choices share one id, which is what lets PlaySound cancel whichever was played last.
constexpr std::uint32_t SoundId = 1;

// Gives the code passed to spd_set_language; Catalan leaves the switch and also serves as the
// fallback.
const char* LanguageCode(Language language) {
    switch (language) {
    case Language::Castilian: return "es";
    case Language::English: return "en";
    case Language::Catalan: break;
    }
    return "ca";
}

// Carries the language along with the text, so the worker's thread need not read ScanFeedback's
// own fields, which the caller may change meanwhile.
struct Speech {
    std::string text;
    bool character = false; // one character: spelt as a character, not read as a word
    std::string language;
};

} // namespace

// The services are opened, spoken to and closed on this thread alone.
struct ScanFeedback::Worker {
    // The thread holds the worker too: one left behind at exit still has what it uses.
    static std::shared_ptr<Worker> Start() {
        // The lambda's copy of the pointer keeps the worker alive until Run returns, even after
        // ScanFeedback has let go of its own.
        auto worker = std::make_shared<Worker>();
        worker->thread = std::thread([worker] { worker->Run(); });
        return worker;
    }
    // Ends the thread; one stuck in a service that does not answer is left behind rather
    // than holding up the program's end.
    void Finish() {
        std::unique_lock lock(mutex);
        // Run looks at stopping before it takes any work, so speech and sounds still waiting are
        // dropped.
        stopping = true;
        wake.notify_all();
        // The wait releases the mutex, which Run needs in order to set finished. The limit of one
        // second is also the longest a service that hangs can delay this wait.
        const bool done = idle.wait_for(lock, std::chrono::seconds(1), [this] { return finished; });
        lock.unlock();
        if (done) {
            thread.join();
        } else {
            qCWarning(lcScan) << "the speech or sound service does not answer: left behind";
            thread.detach();
        }
    }

    // Replaces an utterance that has not been taken yet: if three highlights pass while the thread
    // is busy, only the third is spoken.
    void Say(Speech what) {
        {
            const std::lock_guard lock(mutex);
            speech = std::move(what); // only the newest highlight is worth saying
        }
        wake.notify_all();
    }
    void Sound(const char* event) {
        {
            const std::lock_guard lock(mutex);
            // A move's sound still waiting gives way to the next: they never pile up.
            if (sounds.size() >= 2)
                sounds.pop_front();
            // Only the pointer is stored, so event must outlive the queue; the callers here pass
            // string constants.
            sounds.push_back(event);
        }
        wake.notify_all();
    }
    // The busy flag matters because Run empties both queues before it calls the services: without
    // it, work just taken would look finished.
    void WaitIdle() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return !busy && !speech && sounds.empty(); });
    }

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || speech || !sounds.empty(); });
            if (stopping)
                break;
            // Takes all waiting work in one go under the mutex, leaving both queues empty for the
            // callers.
            std::optional<Speech> say = std::exchange(speech, std::nullopt);
            std::deque<const char*> play = std::exchange(sounds, {});
            busy = true;
            // The services are called without the mutex, so Say and Sound can go on adding work
            // however long a call takes.
            lock.unlock();
            for (const char* event : play)
                PlaySound(event);
            if (say)
                Speak(*say);
            lock.lock();
            busy = false;
            idle.notify_all();
        }
        // Closing may block too, so it is done unlocked, and finished is set only afterwards:
        // Finish then knows that a join will not wait on a service.
        lock.unlock();
        if (connection)
            spd_close(connection);
        if (player)
            ca_context_destroy(player);
        lock.lock();
        finished = true;
        idle.notify_all();
    }

    void Speak(const Speech& what) {
        if (!speechTried) {
            // Set before the attempt, so a failure is logged once and not tried again with each
            // highlight.
            speechTried = true;
            char* error = nullptr;
            connection =
                spd_open2("quilmaro", "scanning", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
            if (!connection)
                qCWarning(lcScan).noquote()
                    << "no speech: speech-dispatcher does not answer"
                    << (error ? QStringLiteral("(%1)").arg(QString::fromUtf8(error)) : QString())
                    << "- scanning goes on without it";
            std::free(error);
        }
        if (!connection)
            return;
        // Sent only when the language differs from the last one sent on this connection.
        if (what.language != language) {
            language = what.language;
            spd_set_language(connection, language.c_str());
        }
        // Cuts off what is still being said, so speech keeps up with the highlight.
        spd_cancel(connection);
        if (what.character)
            spd_char(connection, SPD_TEXT, what.text.c_str());
        else
            spd_say(connection, SPD_TEXT, what.text.c_str());
    }

    void PlaySound(const char* event) {
        if (!soundsTried) {
            soundsTried = true;
            // Each further step runs only if the one before succeeded, so result holds the first
            // error for the log.
            int result = ca_context_create(&player);
            if (result == CA_SUCCESS)
                result = ca_context_change_props(player, CA_PROP_APPLICATION_NAME, "Quilmaro",
                                                 CA_PROP_APPLICATION_ID,
                                                 "io.github.quilmaro.Quilmaro", nullptr);
            if (result == CA_SUCCESS)
                result = ca_context_open(player);
            if (result != CA_SUCCESS) {
                qCWarning(lcScan).noquote()
                    << "no scanning sounds: the desktop's event sounds cannot play ("
                    << ca_strerror(result) << ") - scanning goes on without them";
                if (player)
                    ca_context_destroy(player);
                // A null player marks the sounds as unavailable, both for the check below and for
                // the cleanup in Run.
                player = nullptr;
            }
        }
        if (!player)
            return;
        ca_context_cancel(player, SoundId);
        ca_context_play(player, SoundId, CA_PROP_EVENT_ID, event, nullptr);
    }

    // Guards the flags, the waiting speech and the sounds. The fields from connection to
    // soundsTried are used by Run's thread alone and need no lock.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    bool stopping = false;
    bool busy = false;
    bool finished = false;
    std::optional<Speech> speech;
    std::deque<const char*> sounds;
    // The thread's own.
    SPDConnection* connection = nullptr;
    bool speechTried = false;
    std::string language;
    ca_context* player = nullptr;
    bool soundsTried = false;
    std::thread thread;
};

ScanFeedback::ScanFeedback(QObject* parent) : QObject(parent) {}

// Can take about a second if a service hangs; without a worker there is nothing to end.
ScanFeedback::~ScanFeedback() {
    if (worker_)
        worker_->Finish();
}

void ScanFeedback::SetLanguage(Language language) {
    language_ = language;
}

void ScanFeedback::SetSpeech(bool on) {
    speech_ = on;
}

void ScanFeedback::SetSounds(bool on) {
    sounds_ = on;
}

void ScanFeedback::Follow(const Scanner& scanner, const ScanStep& step) {
    if (!speech_ && !sounds_)
        return;
    // The thread starts with the first feedback wanted: nothing runs for those who want none.
    if (!worker_)
        worker_ = Worker::Start();
    // One step gives at most one sound: a choice that also moves the highlight sounds as a choice.
    if (sounds_ && (step.chose || step.act))
        worker_->Sound(ChoiceSound);
    else if (sounds_ && step.moved)
        worker_->Sound(MoveSound);
    const ScanHighlight at = scanner.Highlight();
    if (!speech_ || !step.moved || at.resting)
        return;
    // A negative row becomes a very large number here, so the single comparison below turns away
    // both ends of the range.
    const auto row = static_cast<std::size_t>(at.row);
    if (row >= scanner.Layout().size())
        return;
    QString text;
    bool character = false;
    // A negative item means that the row as a whole is highlighted, so the row's name is spoken.
    if (at.item < 0) {
        text = ScanRowName(scanner.Layout(), row, language_);
    } else {
        const ScanItem item = scanner.ItemAsShown(at.row, at.item);
        // A letter is sent to be spelt, but a blank character goes through ScanItemName's text as
        // ordinary speech.
        character = item.kind == ScanItemKind::Act && item.action.kind == ActionKind::Character &&
                    !QChar::isSpace(item.action.character);
        text = ScanItemName(item, language_);
    }
    worker_->Say(Speech{text.toStdString(), character, LanguageCode(language_)});
}

// Returns at once if no feedback has been wanted yet, as there is then no thread to wait for.
void ScanFeedback::WaitIdle() {
    if (worker_)
        worker_->WaitIdle();
}
