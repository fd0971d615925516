#include "SwitchOptions.h"

#include <algorithm>

namespace {

using namespace SwitchOptionKeys;

// An integer option: unset gives the default; unreadable the default, said; out of
// range the nearest end, said.
int ReadNumber(const QString& value, const char* key, int fallback, int low, int high,
               std::vector<std::string>* complaints) {
    const QString text = value.trimmed();
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const long long number = text.toLongLong(&ok);
    const auto complain = [&](const std::string& what) {
        if (complaints)
            complaints->push_back(std::string(key) + "=" + text.toStdString() + ": " + what);
    };
    if (!ok) {
        complain("not a number, " + std::to_string(fallback) + " used");
        return fallback;
    }
    const int clamped = static_cast<int>(std::clamp<long long>(number, low, high));
    if (clamped != number)
        complain("outside " + std::to_string(low) + "-" + std::to_string(high) + ", " +
                 std::to_string(clamped) + " used");
    return clamped;
}

std::optional<SwitchAction> ReadAction(const QString& value, const char* key,
                                       std::vector<std::string>* complaints) {
    if (value.isEmpty())
        return std::nullopt;
    std::string why;
    auto action = ParseSwitchAction(value.toStdString(), &why);
    if (!action && complaints)
        complaints->push_back(std::string(key) + "=" + value.toStdString() + ": " + why +
                              "; the panel's choice acts");
    return action;
}

} // namespace

SwitchTuning SwitchOptions::Tuning(int sampleRate, bool pauseGesture) const {
    const auto frames = [sampleRate](int ms) { return std::int64_t{ms} * sampleRate / 1000; };
    SwitchTuning tuning;
    tuning.threshold = {threshold[0], threshold[1]};
    tuning.acceptFrames = frames(acceptMs);
    tuning.ignoreRepeatsFrames = frames(ignoreRepeatsMs);
    tuning.longPressFrames = frames(longPressMs);
    for (std::size_t side = 0; side < 2; ++side)
        tuning.longAction[side] = longAction[side] && longAction[side]->kind != ActionKind::None;
    tuning.pauseGesture = pauseGesture;
    return tuning;
}

SwitchOptions ReadSwitchOptions(const std::function<QString(const char* key)>& text,
                                std::vector<std::string>* complaints) {
    SwitchOptions options;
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
    options.longPressMs = longPress == 0 ? 0 : std::max(longPress, MinLongPressMs);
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
    return options;
}
