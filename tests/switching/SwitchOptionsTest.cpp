// The switches' options as the options file holds them: ranges, defaults, bad values.
#include "SwitchOptions.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

// Wraps a map as the key lookup that ReadSwitchOptions takes. A test lists just the keys it cares
// about, and the lambda answers for the rest. It holds the map by reference, so a braced temporary
// passed by the caller is enough: it lives until this call has returned.
SwitchOptions Read(const std::map<std::string, QString>& file,
                   std::vector<std::string>* complaints) {
    return ReadSwitchOptions(
        [&file](const char* key) {
            const auto found = file.find(key);
            // An absent key gives a null QString, which reads as unset: the default applies and
            // nothing is complained about.
            return found == file.end() ? QString() : found->second;
        },
        complaints);
}

TEST(SwitchOptions, UnsetIsTheOriginalBehaviour) {
    std::vector<std::string> complaints;
    const SwitchOptions options = Read({}, &complaints);
    EXPECT_TRUE(complaints.empty());
    const SwitchTuning tuning = options.Tuning(11025, false);
    // The threshold is compared with a default-built SwitchTuning, so this test follows a change
    // of that default, while the three frame counts are pinned to a literal 0.
    const SwitchTuning original;
    EXPECT_EQ(tuning.threshold, original.threshold);
    EXPECT_EQ(tuning.acceptFrames, 0);
    EXPECT_EQ(tuning.ignoreRepeatsFrames, 0);
    EXPECT_EQ(tuning.longPressFrames, 0);
    EXPECT_EQ(tuning.longAction, (std::array<bool, 2>{false, false}));
    EXPECT_FALSE(options.extraAction[0] || options.extraAction[1]);
    EXPECT_EQ(options.glideSpeed, 250);
}

// Each case is an options file with a single key. A number outside the range is moved to the
// nearest limit, as 500 becomes 126, but text that is no number gives the default, as "abc" gives
// 30. Both are complained about.
TEST(SwitchOptions, ValuesAreReadHeldInRangeAndBadOnesSaid) {
    struct Case {
        const char* key;
        QString value;
        int expected; // what the option holds afterwards
        bool complaint;
    };
    // Spaces around a number are dropped without a complaint. For longPressMs, 0 is accepted
    // although the smallest other value is 300, so 0 must be let through before the range is
    // applied: 100 becomes 300, but 0 stays 0. The twenty nines exceed even 64 bits, so they count
    // as unreadable and do not become the limit of 2000.
    const std::vector<Case> cases = {
        {"leftInputThreshold", "20", 20, false},
        {"leftInputThreshold", " 126 ", 126, false},
        {"leftInputThreshold", "0", 1, true},
        {"leftInputThreshold", "500", 126, true},
        {"leftInputThreshold", "abc", 30, true},
        {"rightInputThreshold", "-4", 1, true},
        {"acceptMs", "100", 100, false},
        {"acceptMs", "2001", 2000, true},
        {"acceptMs", "99999999999999999999", 0, true}, // beyond any number: the default
        {"ignoreRepeatsMs", "-1", 0, true},
        {"longPressMs", "0", 0, false},
        {"longPressMs", "100", 300, true},
        {"longPressMs", "5000", 3000, true},
        {"glideSpeed", "5", 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.toStdString());
        std::vector<std::string> complaints;
        const SwitchOptions options = Read({{c.key, c.value}}, &complaints);
        const std::string key = c.key;
        // Picks the option that belongs to the key. The last branch takes every key not named
        // before it, so a new key in the table needs its own branch here or it would be compared
        // with glideSpeed.
        const int held = key == "leftInputThreshold"    ? options.threshold[0]
                         : key == "rightInputThreshold" ? options.threshold[1]
                         : key == "acceptMs"            ? options.acceptMs
                         : key == "ignoreRepeatsMs"     ? options.ignoreRepeatsMs
                         : key == "longPressMs"         ? options.longPressMs
                                                        : options.glideSpeed;
        EXPECT_EQ(held, c.expected);
        // One bad value gives exactly one complaint, also when the value was only moved into
        // range.
        EXPECT_EQ(complaints.size(), c.complaint ? 1u : 0u);
    }
}

// Several keys in one file: the one bad value must not disturb the others, and the times in
// milliseconds must come out as frames at the given rate.
TEST(SwitchOptions, ActionsAndTheirTiming) {
    std::vector<std::string> complaints;
    const SwitchOptions options = Read({{"leftExtraAction", "keys:Ctrl+Z"},
                                        {"rightExtraAction", "bogus"},
                                        {"leftLongAction", "pause"},
                                        {"rightLongAction", "none"},
                                        {"longPressMs", "1000"},
                                        {"acceptMs", "100"},
                                        {"rightInputThreshold", "20"}},
                                       &complaints);
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(options.extraAction[0]);
    EXPECT_EQ(options.extraAction[0]->kind, ActionKind::Keys);
    EXPECT_FALSE(options.extraAction[1]); // unknown: the panel's choice acts
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_NE(complaints[0].find("rightExtraAction=bogus"), std::string::npos);

    // The 11025 is the number of frames in a second; the second argument comes back as
    // pauseGesture. The left threshold is not in the file, so it stays at its default of 30 beside
    // the 20 that was read for the right.
    const SwitchTuning tuning = options.Tuning(11025, true);
    EXPECT_EQ(tuning.threshold, (std::array<std::int32_t, 2>{30, 20}));
    // 100 ms at 11025 frames a second is 1102.5 frames; the half is dropped.
    EXPECT_EQ(tuning.acceptFrames, 1102);
    EXPECT_EQ(tuning.longPressFrames, 11025);
    // "none" is no long action: that side acts at once.
    EXPECT_EQ(tuning.longAction, (std::array<bool, 2>{true, false}));
    EXPECT_TRUE(tuning.pauseGesture);
}

TEST(SwitchOptions, ScanningUnsetIsOffWithItsDefaults) {
    std::vector<std::string> complaints;
    const SwitchOptions options = Read({}, &complaints);
    EXPECT_TRUE(complaints.empty());
    // Compares all the settings with a default-built ScanSettings. The literals below then pin the
    // defaults themselves, since a changed default would alter both sides of this comparison.
    EXPECT_EQ(options.scan, ScanSettings{});
    EXPECT_EQ(options.scan.mode, ScanMode::Off);
    EXPECT_EQ(options.scan.intervalMs, 1000);
    EXPECT_EQ(options.scan.loops, 3);
    EXPECT_EQ(options.scan.combinations.size(), 8u);
}

// Unlike the thresholds and press times, a scan value out of range is not moved to the nearest
// limit: scanIntervalMs=60000 gives the default of 1000, not 5000.
TEST(SwitchOptions, ScanningValuesReadAndBadOnesSaidWithTheDefault) {
    struct Case {
        const char* key;
        QString value;
        bool complaint;
        // Takes the whole settings rather than one value, so that sameAsDefault can also show that
        // a bad value left every other field alone.
        std::function<bool(const ScanSettings&)> holds; // what the settings hold afterwards
    };
    const ScanSettings defaults;
    const auto sameAsDefault = [defaults](const ScanSettings& scan) { return scan == defaults; };
    // Words are read without regard to case or surrounding spaces, as " AUTO " shows. A
    // scanMoveRepeatMs of 0 is accepted though 100 is too small. "nan" needs its own refusal: it
    // compares false with both limits, so a check for too small or too big would let it pass. The
    // decimal sign is a point, whatever the locale of the person, so "2,5" is refused.
    const std::vector<Case> cases = {
        {"scanMode", "step", false, [](const auto& s) { return s.mode == ScanMode::Step; }},
        {"scanMode", " AUTO ", false, [](const auto& s) { return s.mode == ScanMode::Auto; }},
        {"scanMode", "off", false, sameAsDefault},
        {"scanMode", "scan", true, sameAsDefault},
        {"scanMoveSide", "right", false,
         [](const auto& s) { return s.moveSide == ChannelSide::Right; }},
        {"scanMoveSide", "middle", true, sameAsDefault},
        {"scanMoveRepeatMs", "0", false, sameAsDefault},
        {"scanMoveRepeatMs", "200", false, [](const auto& s) { return s.moveRepeatMs == 200; }},
        {"scanMoveRepeatMs", "2000", false, [](const auto& s) { return s.moveRepeatMs == 2000; }},
        {"scanMoveRepeatMs", "100", true, sameAsDefault},
        {"scanMoveRepeatMs", "2001", true, sameAsDefault},
        {"scanMoveRepeatMs", "-5", true, sameAsDefault},
        {"scanIntervalMs", "250", false, [](const auto& s) { return s.intervalMs == 250; }},
        {"scanIntervalMs", "5000", false, [](const auto& s) { return s.intervalMs == 5000; }},
        {"scanIntervalMs", "249", true, sameAsDefault},
        {"scanIntervalMs", "60000", true, sameAsDefault},
        {"scanIntervalMs", "fast", true, sameAsDefault},
        {"scanLoops", "10", false, [](const auto& s) { return s.loops == 10; }},
        {"scanLoops", "0", true, sameAsDefault},
        {"scanLoops", "11", true, sameAsDefault},
        {"scanPanelScale", "2.5", false, [](const auto& s) { return s.panelScale == 2.5; }},
        {"scanPanelScale", "3", false, [](const auto& s) { return s.panelScale == 3.0; }},
        {"scanPanelScale", "0.5", true, sameAsDefault},
        {"scanPanelScale", "3.01", true, sameAsDefault},
        {"scanPanelScale", "nan", true, sameAsDefault},
        {"scanPanelScale", "2,5", true, sameAsDefault},
        {"scanSpeak", "yes", false, [](const auto& s) { return s.speak && !s.sounds; }},
        {"scanSpeak", "off", false, sameAsDefault},
        {"scanSpeak", "loud", true, sameAsDefault},
        {"scanSounds", "TRUE", false, [](const auto& s) { return s.sounds && !s.speak; }},
        {"scanSounds", "2", true, sameAsDefault},
        {"scanCombos", "Ctrl+Shift+T; Meta ;F5;", false,
         [](const auto& s) {
             // The size comes first because && stops there, before an index could run past the
             // end. Three entries are right for "Ctrl+Shift+T; Meta ;F5;": the spaces are trimmed
             // and the empty piece after the last semicolon is skipped. A list of nothing but
             // empty pieces is a bad value, as the " ; " case shows.
             return s.combinations.size() == 3 &&
                    SwitchActionName(s.combinations[0]) == "keys:Ctrl+Shift+T" &&
                    SwitchActionName(s.combinations[1]) == "keys:Meta" &&
                    SwitchActionName(s.combinations[2]) == "keys:F5";
         }},
        // One entry that is not one combination: the whole default list, said once.
        {"scanCombos", "Ctrl+C; Ctrl+; Ctrl+X, Ctrl+Y", true, sameAsDefault},
        {"scanCombos", " ; ", true, sameAsDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.toStdString());
        std::vector<std::string> complaints;
        const SwitchOptions options = Read({{c.key, c.value}}, &complaints);
        EXPECT_TRUE(c.holds(options.scan));
        // ASSERT, because complaints[0] is read below.
        ASSERT_EQ(complaints.size(), c.complaint ? 1u : 0u);
        if (c.complaint) {
            // rfind with position 0 can match only at the start, so this asks whether the
            // complaint begins with the key and "=".
            EXPECT_EQ(complaints[0].rfind(std::string(c.key) + "=", 0), 0u) << complaints[0];
        }
    }
}

TEST(SwitchOptions, EveryBadComboEntryIsNamedInTheOneComplaint) {
    std::vector<std::string> complaints;
    // Only the complaints matter here, so the options are dropped. "Ctrl+C" is good; "Hyper+Q" has
    // an unknown modifier, and "Ctrl" has no key to go with it, although Meta alone is accepted.
    Read({{"scanCombos", "Ctrl+C;Hyper+Q;Ctrl"}}, &complaints);
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_NE(complaints[0].find("\"Hyper+Q\""), std::string::npos) << complaints[0];
    // The quotes are part of the search, so that the "Ctrl" inside another entry such as Ctrl+C
    // cannot satisfy it.
    EXPECT_NE(complaints[0].find("\"Ctrl\""), std::string::npos) << complaints[0];
}

} // namespace
