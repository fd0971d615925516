#include "ScanLayout.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace {

// How many rows the letters take. Measured with bench/scan_presses on each language's
// text: 4 rows give 4.57-4.64 presses a character in step mode, 5 rows 4.47-4.54, 6 rows
// 4.44-4.51; past 5 the gain is a few hundredths while every other row moves one step
// further away.
constexpr int LetterRows = 5;

SwitchAction Plain(ActionKind kind) {
    return SwitchAction{kind, 0, {}, {}};
}

SwitchAction Character(char32_t character) {
    return SwitchAction{ActionKind::Character, character, {}, {}};
}

// A combination in Qt's portable text; the texts here are the program's own, so always
// readable.
SwitchAction Combination(std::string_view text) {
    return SwitchAction{ActionKind::Keys, 0, ParseKeyCombination(text).value_or(KeyCombination{}),
                        std::string(text)};
}

ScanItem Act(SwitchAction action) {
    return ScanItem{ScanItemKind::Act, std::move(action)};
}

ScanItem Only(ScanItemKind kind) {
    return ScanItem{kind, {}};
}

ScanRow Row(ScanRowKind kind, std::vector<ScanItem> items) {
    items.push_back(Only(ScanItemKind::Back));
    return ScanRow{kind, std::move(items)};
}

// The letter rows' items, most used first: space, then the letters in frequency order,
// with the other items slotted in where their use in ordinary text (capitals, full stops,
// commas, apostrophes, paragraphs) or in correcting (backspace) ranks among the letters.
std::vector<ScanItem> LetterItems(ScanAlphabet alphabet) {
    const std::u32string_view letters = ScanLetters(alphabet);
    // After how many letters each other item comes. Catalan writes an apostrophe every
    // few words (l'home, s'atura); English now and then; Castilian hardly ever.
    const std::size_t apostrophe = alphabet == ScanAlphabet::Catalan   ? 20
                                   : alphabet == ScanAlphabet::English ? 24
                                                                       : letters.size();
    const std::vector<std::pair<std::size_t, ScanItem>> others = {
        {12, Act(Plain(ActionKind::Backspace))},
        {15, Only(ScanItemKind::Shift)},
        {18, Act(Character(U'.'))},
        {18, Act(Character(U','))},
        {22, Act(Plain(ActionKind::Return))},
        {apostrophe, Act(Character(U'\''))},
    };
    std::vector<ScanItem> items{Act(Plain(ActionKind::Space))};
    const auto slotIn = [&](std::size_t after) {
        for (const auto& [at, item] : others)
            if (at == after)
                items.push_back(item);
    };
    for (std::size_t i = 0; i < letters.size(); ++i) {
        items.push_back(Act(Character(letters[i])));
        slotIn(i + 1);
    }
    // Whatever sits past the last letter (an alphabet shorter than a slot).
    for (const auto& [at, item] : others)
        if (at > letters.size())
            items.push_back(item);
    return items;
}

// Spreads `items` (most used first) over the letter rows so that the most used cost the
// fewest presses: reaching row r's item c takes r moves, a choice, c moves and a choice,
// so the cells are filled by r + c, and among equal sums those on the first row or the
// first column first (in auto mode they are one interval quicker: the first item of a
// group is held longer, which counts once there instead of twice).
std::vector<ScanRow> SpreadOverRows(const std::vector<ScanItem>& items) {
    std::vector<std::vector<ScanItem>> rows(LetterRows);
    std::size_t placed = 0;
    for (int sum = 0; placed < items.size(); ++sum) {
        std::vector<int> order; // the rows whose cell on this diagonal is free
        for (int row = 0; row < LetterRows && row <= sum; ++row)
            order.push_back(row);
        std::stable_partition(order.begin(), order.end(),
                              [sum](int row) { return row == 0 || row == sum; });
        for (const int row : order) {
            if (placed == items.size())
                break;
            // Rows fill from their start, and every row below is at most as long, so
            // row's next free column is exactly sum - row.
            rows[static_cast<std::size_t>(row)].push_back(items[placed++]);
        }
    }
    std::vector<ScanRow> result;
    for (auto& row : rows)
        if (!row.empty())
            result.push_back(Row(ScanRowKind::Letters, std::move(row)));
    return result;
}

} // namespace

std::u32string_view ScanLetters(ScanAlphabet alphabet) {
    // Letter frequencies of each language's ordinary written text, the accented letters
    // ranked among the plain ones by their own frequency.
    switch (alphabet) {
    case ScanAlphabet::Catalan:
        return U"easirntloudcmpvgbqfh\u00e9\u00e0\u00ed\u00e8\u00f3x\u00f2j"
               U"\u00e7z\u00fa\u00ef\u00b7y\u00fckw\u00f1";
    case ScanAlphabet::Castilian:
        return U"eaosrnidlctumpbgvyq\u00f3hf\u00edzj\u00e1\u00e9\u00f1x\u00fakw\u00fc";
    case ScanAlphabet::English: return U"etaoinshrdlcumwfgypbvkjxqz";
    }
    return {};
}

std::vector<SwitchAction> DefaultScanCombinations() {
    std::vector<SwitchAction> combinations;
    for (const char* text :
         {"Ctrl+C", "Ctrl+V", "Ctrl+X", "Ctrl+Z", "Ctrl+S", "Ctrl+A", "Alt+Tab", "Alt+F4"})
        combinations.push_back(Combination(text));
    return combinations;
}

std::vector<ScanRow> BuildScanLayout(ScanAlphabet alphabet,
                                     const std::vector<SwitchAction>& combinations) {
    std::vector<ScanRow> rows = SpreadOverRows(LetterItems(alphabet));

    // The signs people write most first (a question, an exclamation, a dash), then the
    // digits in their order.
    std::vector<ScanItem> digits;
    const std::u32string_view signs = alphabet == ScanAlphabet::Castilian
                                          ? std::u32string_view(U"\u00bf?\u00a1!-:;\"()/@")
                                          : std::u32string_view(U"?!-:;\"()/@");
    for (const char32_t sign : signs)
        digits.push_back(Act(Character(sign)));
    for (char32_t digit = U'0'; digit <= U'9'; ++digit)
        digits.push_back(Act(Character(digit)));
    rows.push_back(Row(ScanRowKind::Digits, std::move(digits)));

    std::vector<ScanItem> keys;
    for (const ActionKind kind :
         {ActionKind::Return, ActionKind::Space, ActionKind::Tab, ActionKind::ShiftTab,
          ActionKind::Escape, ActionKind::Backspace, ActionKind::Delete})
        keys.push_back(Act(Plain(kind)));
    rows.push_back(Row(ScanRowKind::Keys, std::move(keys)));

    std::vector<ScanItem> navigation;
    for (const ActionKind kind :
         {ActionKind::Up, ActionKind::Down, ActionKind::Left, ActionKind::Right, ActionKind::PageUp,
          ActionKind::PageDown, ActionKind::Home, ActionKind::End})
        navigation.push_back(Act(Plain(kind)));
    // The desktop's launcher: Super pressed and released alone.
    navigation.push_back(Act(Combination("Meta")));
    rows.push_back(Row(ScanRowKind::Navigation, std::move(navigation)));

    // Glide first: moving the pointer comes before nearly every click.
    std::vector<ScanItem> pointer;
    for (const ActionKind kind :
         {ActionKind::Glide, ActionKind::LeftClick, ActionKind::DoubleClick, ActionKind::RightClick,
          ActionKind::MiddleClick, ActionKind::DragLock, ActionKind::ScrollUp,
          ActionKind::ScrollDown})
        pointer.push_back(Act(Plain(kind)));
    rows.push_back(Row(ScanRowKind::Pointer, std::move(pointer)));

    // No combinations, no row: a row with only Back would be a step for nothing.
    if (!combinations.empty()) {
        std::vector<ScanItem> combos;
        for (const SwitchAction& combination : combinations)
            combos.push_back(Act(combination));
        rows.push_back(Row(ScanRowKind::Combinations, std::move(combos)));
    }

    rows.push_back(
        Row(ScanRowKind::Program, {Only(ScanItemKind::Pause), Only(ScanItemKind::StopScanning)}));
    return rows;
}
