// The switches' options as the options file holds them: ranges, defaults, bad values.
#include "SwitchOptions.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

SwitchOptions Read(const std::map<std::string, QString>& file,
                   std::vector<std::string>* complaints) {
    return ReadSwitchOptions(
        [&file](const char* key) {
            const auto found = file.find(key);
            return found == file.end() ? QString() : found->second;
        },
        complaints);
}

TEST(SwitchOptions, UnsetIsTheOriginalBehaviour) {
    std::vector<std::string> complaints;
    const SwitchOptions options = Read({}, &complaints);
    EXPECT_TRUE(complaints.empty());
    const SwitchTuning tuning = options.Tuning(11025, false);
    const SwitchTuning original;
    EXPECT_EQ(tuning.threshold, original.threshold);
    EXPECT_EQ(tuning.acceptFrames, 0);
    EXPECT_EQ(tuning.ignoreRepeatsFrames, 0);
    EXPECT_EQ(tuning.longPressFrames, 0);
    EXPECT_EQ(tuning.longAction, (std::array<bool, 2>{false, false}));
    EXPECT_FALSE(options.extraAction[0] || options.extraAction[1]);
    EXPECT_EQ(options.glideSpeed, 250);
}

TEST(SwitchOptions, ValuesAreReadHeldInRangeAndBadOnesSaid) {
    struct Case {
        const char* key;
        QString value;
        int expected; // what the option holds afterwards
        bool complaint;
    };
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
        const int held = key == "leftInputThreshold"    ? options.threshold[0]
                         : key == "rightInputThreshold" ? options.threshold[1]
                         : key == "acceptMs"            ? options.acceptMs
                         : key == "ignoreRepeatsMs"     ? options.ignoreRepeatsMs
                         : key == "longPressMs"         ? options.longPressMs
                                                        : options.glideSpeed;
        EXPECT_EQ(held, c.expected);
        EXPECT_EQ(complaints.size(), c.complaint ? 1u : 0u);
    }
}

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
    ASSERT_TRUE(options.extraAction[0]);
    EXPECT_EQ(options.extraAction[0]->kind, ActionKind::Keys);
    EXPECT_FALSE(options.extraAction[1]); // unknown: the panel's choice acts
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_NE(complaints[0].find("rightExtraAction=bogus"), std::string::npos);

    const SwitchTuning tuning = options.Tuning(11025, true);
    EXPECT_EQ(tuning.threshold, (std::array<std::int32_t, 2>{30, 20}));
    EXPECT_EQ(tuning.acceptFrames, 1102);
    EXPECT_EQ(tuning.longPressFrames, 11025);
    // "none" is no long action: that side acts at once.
    EXPECT_EQ(tuning.longAction, (std::array<bool, 2>{true, false}));
    EXPECT_TRUE(tuning.pauseGesture);
}

} // namespace
