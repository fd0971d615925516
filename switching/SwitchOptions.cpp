/*
 * Reads the switch options as text through a callback and turns them into values within their
 * ranges, so that a bad entry never stops the reading. ReadSwitchOptions asks for each key and
 * hands its text to a small reader for that kind of value, which falls back on a default or a
 * limit and adds a line to `complaints`. That list may be null, in which case the same values are
 * used and nothing is said. SwitchOptions::Tuning later converts the times from milliseconds to
 * frames at a given sample rate.
 */
#include "SwitchOptions.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

using namespace SwitchOptionKeys;

// Builds "key=value: what", and drops it when the caller passed no list.
void Complain(std::vector<std::string>* complaints, const char* key, const QString& value,
              const std::string& what) {
    if (complaints)
        complaints->push_back(std::string(key) + "=" + value.toStdString() + ": " + what);
}

// What a number outside its range becomes.
enum class Outside { Nearest, Default };

// An integer option: unset gives the default; unreadable the default, said; out of
// range the nearest end or the default, said.
int ReadNumber(const QString& value, const char* key, int fallback, int low, int high,
               std::vector<std::string>* complaints, Outside outside = Outside::Nearest) {
    const QString text = value.trimmed();
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    // Parsed wider than int, so that 3000000000 is reported as out of range and not as unreadable.
    const long long number = text.toLongLong(&ok);
    if (!ok) {
        Complain(complaints, key, text, "not a number, " + std::to_string(fallback) + " used");
        return fallback;
    }
    // Clamped before the cast, so the narrowing cannot change the value. With a range of 0-10 and
    // a fallback of 5, an entry of 12 becomes 10 under Nearest and 5 under Default.
    const int clamped = static_cast<int>(std::clamp<long long>(number, low, high));
    if (clamped == number)
        return clamped;
    const int used = outside == Outside::Nearest ? clamped : fallback;
    Complain(complaints, key, text,
             "outside " + std::to_string(low) + "-" + std::to_string(high) + ", " +
                 std::to_string(used) + " used");
    return used;
}

// One of a few words (any case); anything else the first of them, said.
template <typename T, std::size_t N>
T ReadChoice(const QString& value, const char* key,
             const std::array<std::pair<const char*, T>, N>& words,
             std::vector<std::string>* complaints) {
    // The text is lowered but the table is not, so the words in it must be in lower case. The
    // first entry doubles as the default, which makes the table's order matter.
    const QString text = value.trimmed().toLower();
    if (text.isEmpty())
        return words[0].second;
    std::string known;
    for (const auto& [word, meaning] : words) {
        if (text == QLatin1StringView(word))
            return meaning;
        // Collected during the search, so after a failed one it names each word, as in "off, step,
        // auto".
        known += known.empty() ? word : std::string(", ") + word;
    }
    Complain(complaints, key, value.trimmed(),
             "not one of " + known + ", " + words[0].first + " used");
    return words[0].second;
}

// Unset and the known words for false are off without a complaint; an unknown word is off too, but
// is reported.
bool ReadFlag(const QString& value, const char* key, std::vector<std::string>* complaints) {
    if (value.trimmed().isEmpty() || IsFalseOptionValue(value))
        return false;
    if (IsTrueOptionValue(value))
        return true;
    Complain(complaints, key, value.trimmed(), "not true, 1, yes or on: taken as off");
    return false;
}

double ReadScale(const QString& value, std::vector<std::string>* complaints) {
    const QString text = value.trimmed();
    const double fallback = ScanSettings{}.panelScale;
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const double scale = text.toDouble(&ok);
    if (ok && std::isfinite(scale) && scale >= MinScanPanelScale && scale <= MaxScanPanelScale)
        return scale;
    // The range and the default are spelled out in this text, so a change to the limits or to
    // ScanSettings has to be made here as well.
    Complain(complaints, ScanPanelScale, text, "not a number from 1.0 to 3.0, 1.0 used");
    return fallback;
}

// Combinations separated by ";"; if any entry is not one combination, the whole default
// list (a half list would hide the combinations the person expects to find).
std::vector<SwitchAction> ReadCombinations(const QString& value,
                                           std::vector<std::string>* complaints) {
    if (value.trimmed().isEmpty())
        return DefaultScanCombinations();
    std::vector<SwitchAction> combinations;
    QStringList bad;
    // The separator cannot itself be a key in this list: "Ctrl+;" is split into "Ctrl+" and an
    // empty entry.
    for (const QString& entry : value.split(u';')) {
        const QString text = entry.trimmed();
        // Empty entries are skipped, so "Ctrl+C;Ctrl+V;" gives two combinations despite its last
        // separator.
        if (text.isEmpty())
            continue;
        const auto keys = ParseKeyCombination(text.toStdString());
        if (keys)
            combinations.push_back(SwitchAction{ActionKind::Keys, 0, *keys, text.toStdString()});
        else
            bad.append(u'"' + text + u'"');
    }
    // A value such as ";" has no bad entry but no combination either; it also gets the defaults,
    // so the list is not left empty.
    if (bad.isEmpty() && !combinations.empty())
        return combinations;
    Complain(complaints, ScanCombos, value.trimmed(),
             (bad.isEmpty() ? std::string("no combination")
                            : "not one key combination: " + bad.join(u", ").toStdString()) +
                 "; the default combinations used");
    return DefaultScanCombinations();
}

ScanSettings ReadScanSettings(const std::function<QString(const char* key)>& text,
                              std::vector<std::string>* complaints) {
    // Starts from the struct's own defaults, which also serve as the fallbacks for the interval
    // and the loops below.
    ScanSettings scan;
    scan.mode = ReadChoice(
        text(ScanModeKey), ScanModeKey,
        std::array<std::pair<const char*, ScanMode>, 3>{
            {{"off", ScanMode::Off}, {"step", ScanMode::Step}, {"auto", ScanMode::Auto}}},
        complaints);
    scan.moveSide = ReadChoice(text(ScanMoveSide), ScanMoveSide,
                               std::array<std::pair<const char*, ChannelSide>, 2>{
                                   {{"left", ChannelSide::Left}, {"right", ChannelSide::Right}}},
                               complaints);
    // 0 is off; any other value must be a pace the person can follow.
    const QString repeat = text(ScanMoveRepeatMs);
    // Too large a number turns the repeat off instead of being cut to the maximum.
    scan.moveRepeatMs = ReadNumber(repeat, ScanMoveRepeatMs, 0, 0, MaxScanMoveRepeatMs, complaints,
                                   Outside::Default);
    // Catches the gap between 0 and the minimum. A value ReadNumber has refused is 0 by now, so it
    // is not reported twice.
    if (scan.moveRepeatMs != 0 && scan.moveRepeatMs < MinScanMoveRepeatMs) {
        Complain(complaints, ScanMoveRepeatMs, repeat.trimmed(),
                 "neither 0 nor within " + std::to_string(MinScanMoveRepeatMs) + "-" +
                     std::to_string(MaxScanMoveRepeatMs) + ", 0 used");
        scan.moveRepeatMs = 0;
    }
    scan.intervalMs =
        ReadNumber(text(ScanIntervalMs), ScanIntervalMs, scan.intervalMs, MinScanIntervalMs,
                   MaxScanIntervalMs, complaints, Outside::Default);
    scan.loops = ReadNumber(text(ScanLoops), ScanLoops, scan.loops, MinScanLoops, MaxScanLoops,
                            complaints, Outside::Default);
    scan.panelScale = ReadScale(text(ScanPanelScale), complaints);
    scan.speak = ReadFlag(text(ScanSpeak), ScanSpeak, complaints);
    scan.sounds = ReadFlag(text(ScanSounds), ScanSounds, complaints);
    scan.combinations = ReadCombinations(text(ScanCombos), complaints);
    return scan;
}

// nullopt stands for both unset and unreadable. The name "none" is different: it gives an action,
// one of kind None.
std::optional<SwitchAction> ReadAction(const QString& value, const char* key,
                                       std::vector<std::string>* complaints) {
    // Not trimmed, unlike the other options, because a space can be the character of "char: ".
    if (value.isEmpty())
        return std::nullopt;
    std::string why;
    auto action = ParseSwitchAction(value.toStdString(), &why);
    if (!action)
        Complain(complaints, key, value, why + "; the panel's choice acts");
    return action;
}

} // namespace

bool IsTrueOptionValue(const QString& text) {
    const QString value = text.trimmed().toLower();
    return value == u"true" || value == u"1" || value == u"yes" || value == u"on";
}

bool IsFalseOptionValue(const QString& text) {
    const QString value = text.trimmed().toLower();
    return value == u"false" || value == u"0" || value == u"no" || value == u"off";
}

SwitchTuning SwitchOptions::Tuning(int sampleRate, bool pauseGesture) const {
    // Widened before multiplying, since milliseconds times the sample rate can exceed 32 bits. The
    // division rounds down: 100 ms at 11025 Hz is 1102 frames.
    const auto frames = [sampleRate](int ms) { return std::int64_t{ms} * sampleRate / 1000; };
    SwitchTuning tuning;
    tuning.threshold = {threshold[0], threshold[1]};
    tuning.acceptFrames = frames(acceptMs);
    tuning.ignoreRepeatsFrames = frames(ignoreRepeatsMs);
    tuning.longPressFrames = frames(longPressMs);
    // A side whose long action is unset or "none" is marked as having none.
    for (std::size_t side = 0; side < 2; ++side)
        tuning.longAction[side] = longAction[side] && longAction[side]->kind != ActionKind::None;
    tuning.pauseGesture = pauseGesture;
    return tuning;
}

SwitchOptions ReadSwitchOptions(const std::function<QString(const char* key)>& text,
                                std::vector<std::string>* complaints) {
    SwitchOptions options;
    // Index 0 is the left side and 1 the right, here and in the action pairs below.
    options.threshold[0] = ReadNumber(text(LeftInputThreshold), LeftInputThreshold,
                                      TriggerThreshold, MinThreshold, MaxThreshold, complaints);
    options.threshold[1] = ReadNumber(text(RightInputThreshold), RightInputThreshold,
                                      TriggerThreshold, MinThreshold, MaxThreshold, complaints);
    options.acceptMs = ReadNumber(text(AcceptMs), AcceptMs, 0, 0, MaxTimingMs, complaints);
    options.ignoreRepeatsMs =
        ReadNumber(text(IgnoreRepeatsMs), IgnoreRepeatsMs, 0, 0, MaxTimingMs, complaints);
    // 0 is off; anything else is held within the range a long press can be.
    const int longPress =
        ReadNumber(text(LongPressMs), LongPressMs, 0, 0, MaxLongPressMs, complaints);
    // A small nonzero value is raised to the minimum, while 0 stays off. A negative entry has
    // already been clamped to 0 and so means off.
    options.longPressMs = longPress == 0 ? 0 : std::max(longPress, MinLongPressMs);
    // Reports just the raising done here; ReadNumber has spoken for unreadable and out-of-range
    // entries.
    if (longPress != options.longPressMs && complaints)
        complaints->push_back(std::string(LongPressMs) + "=" + std::to_string(longPress) +
                              ": below " + std::to_string(MinLongPressMs) + ", " +
                              std::to_string(MinLongPressMs) + " used");
    options.extraAction = {ReadAction(text(LeftExtraAction), LeftExtraAction, complaints),
                           ReadAction(text(RightExtraAction), RightExtraAction, complaints)};
    options.longAction = {ReadAction(text(LeftLongAction), LeftLongAction, complaints),
                          ReadAction(text(RightLongAction), RightLongAction, complaints)};
    options.glideSpeed = ReadNumber(text(GlideSpeed), GlideSpeed, DefaultGlideSpeed, MinGlideSpeed,
                                    MaxGlideSpeed, complaints);
    options.scan = ReadScanSettings(text, complaints);
    return options;
}
