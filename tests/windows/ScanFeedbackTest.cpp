/*
 * Runs a step scanner with speech and sounds switched on while their servers cannot be reached,
 * hands each scanner result to the feedback object, and then counts the log lines for each missing
 * service.
 */
#include "ScanFeedback.h"

#include "../app/LogCapture.h"

#include <QtGlobal>
#include <gtest/gtest.h>

// Speech and sounds whose services are not there: said once in the log, and scanning goes
// on (every step handed over at once, nothing waiting on them).
TEST(ScanFeedback, MissingServicesAreSaidOnceAndScanningGoesOn) {
    // The addresses must be in place before the feedback object is used, so that connection
    // attempts go to sockets that do not exist.
    qputenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/quilmaro-test/speechd.sock");
    qputenv("CANBERRA_DRIVER", "pulse");
    qputenv("PULSE_SERVER", "unix:/nonexistent/quilmaro-test/pulse");
    const LogCapture log;
    Scanner scanner;
    scanner.SetLayout(BuildScanLayout(ScanAlphabet::English, DefaultScanCombinations()));
    ScanSettings settings;
    settings.mode = ScanMode::Step;
    scanner.SetSettings(settings, false);
    {
        // The inner scope destroys the feedback before the log is counted, while the scanner and
        // log outlive it.
        ScanFeedback feedback;
        feedback.SetLanguage(Language::English);
        feedback.SetSpeech(true);
        feedback.SetSounds(true);
        feedback.Follow(scanner, scanner.Start(0));
        std::int64_t now = 0;
        for (int i = 0; i < 4; ++i) {
            feedback.Follow(scanner, scanner.Press(i % 2 ? ChannelSide::Right : ChannelSide::Left,
                                                   now += 1000));
            feedback.WaitIdle();
        }
    }
    // Exactly one is required: zero would mean a silent failure, more would mean repeats across
    // the five steps.
    EXPECT_EQ(log.Count("quilmaro.scan", QStringLiteral("no speech")), 1)
        << log.Lines("quilmaro.scan").join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.Count("quilmaro.scan", QStringLiteral("no scanning sounds")), 1)
        << log.Lines("quilmaro.scan").join(QLatin1Char('\n')).toStdString();
    qunsetenv("SPEECHD_ADDRESS");
    qunsetenv("CANBERRA_DRIVER");
    qunsetenv("PULSE_SERVER");
}
