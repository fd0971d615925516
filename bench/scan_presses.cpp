// What typing costs on the scanning panel: for each language's letter layout, the switch
// presses per character in step mode (moves plus choices) and the time per character in
// auto mode at the default interval, over an ordinary text of that language
// (bench/texts). The Scanner itself is driven, press by press and tick by tick, so the
// figures are those of the program, and every character it performs is checked.
//
//   scan_presses [texts folder]
//   scan_presses --layout      prints each language's panel instead
//
// Exits 1 when a language misses the goal of 6 presses a character, 2 on a fault.
#include "ScanLayout.h"
#include "Scanner.h"

#include <QChar>
#include <QString>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef QUILMARO_SCAN_TEXTS
#define QUILMARO_SCAN_TEXTS "bench/texts"
#endif

namespace {

constexpr double GoalPresses = 6.0;

struct Cell {
    int row;
    int item;
};

struct Language {
    const char* name;
    ScanAlphabet alphabet;
    const char* file;
};

std::u32string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return QString::fromStdString(bytes.str()).toStdU32String();
}

// Where each item is on the panel: the first place it appears (the letter rows first).
class Panel {
public:
    explicit Panel(const std::vector<ScanRow>& rows) : rows_(rows) {
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const auto& items = rows[static_cast<std::size_t>(r)].items;
            for (int i = 0; i < static_cast<int>(items.size()); ++i) {
                const ScanItem& item = items[static_cast<std::size_t>(i)];
                if (item.kind == ScanItemKind::Shift)
                    shift_ = shift_.value_or(Cell{r, i});
                if (item.kind != ScanItemKind::Act)
                    continue;
                if (item.action.kind == ActionKind::Character)
                    characters_.try_emplace(item.action.character, Cell{r, i});
                else if (item.action.kind == ActionKind::Space)
                    characters_.try_emplace(U' ', Cell{r, i});
                else if (item.action.kind == ActionKind::Return)
                    characters_.try_emplace(U'\n', Cell{r, i});
            }
        }
    }

    // The cells to choose for `c`, in order; empty when the panel cannot type it.
    std::vector<Cell> CellsFor(char32_t c) const {
        if (const auto found = characters_.find(c); found != characters_.end())
            return {found->second};
        const char32_t lower = QChar::toLower(c);
        const auto found = characters_.find(lower);
        if (lower != c && found != characters_.end() && shift_)
            return {*shift_, found->second};
        return {};
    }

    // What choosing the text's character `c` must perform.
    static bool Performs(const ScanStep& step, char32_t c) {
        if (!step.act)
            return false;
        if (c == U' ')
            return step.act->kind == ActionKind::Space;
        if (c == U'\n')
            return step.act->kind == ActionKind::Return;
        return step.act->kind == ActionKind::Character && step.act->character == c;
    }

    const ScanRow& Row(int r) const { return rows_[static_cast<std::size_t>(r)]; }

private:
    const std::vector<ScanRow>& rows_;
    std::map<char32_t, Cell> characters_;
    std::optional<Cell> shift_;
};

struct Figures {
    long characters = 0;
    long skipped = 0;
    std::u32string skippedKinds;
    long presses = 0;        // step
    std::int64_t autoMs = 0; // auto
    long ownRowPresses = 0;  // step, had letters returned to their own row
    bool fault = false;
};

// Step mode: the left switch moves, the right chooses; the fewest presses to each cell.
long StepTo(Scanner& scanner, Cell cell, std::int64_t& now, ScanStep& last) {
    long presses = 0;
    while (scanner.Highlight().row != cell.row) {
        scanner.Press(ChannelSide::Left, ++now);
        ++presses;
    }
    scanner.Press(ChannelSide::Right, ++now);
    while (scanner.Highlight().item != cell.item) {
        scanner.Press(ChannelSide::Left, ++now);
        ++presses;
    }
    last = scanner.Press(ChannelSide::Right, ++now);
    return presses + 2;
}

// Auto mode: the highlight moves by itself; the person chooses `reactionMs` after it
// reaches the row, then the item. Returns the time from the previous choice.
std::int64_t AutoTo(Scanner& scanner, Cell cell, std::int64_t reactionMs, std::int64_t& now,
                    ScanStep& last) {
    const std::int64_t from = now;
    const auto waitFor = [&](auto reached) {
        while (!reached()) {
            const auto deadline = scanner.NextDeadline();
            if (!deadline)
                return false; // resting before reaching it: the layout is too long a round
            now = *deadline;
            scanner.Tick(now);
        }
        now += reactionMs;
        return true;
    };
    if (!waitFor(
            [&] { return scanner.Highlight().row == cell.row && scanner.Highlight().item < 0; }))
        return -1;
    scanner.Press(ChannelSide::Left, now);
    if (!waitFor([&] { return scanner.Highlight().item == cell.item; }))
        return -1;
    last = scanner.Press(ChannelSide::Left, now);
    return now - from;
}

Figures Measure(const std::vector<ScanRow>& rows, const std::u32string& text, int intervalMs) {
    const Panel panel(rows);
    Figures figures;
    ScanSettings settings;
    Scanner step;
    step.SetLayout(rows);
    settings.mode = ScanMode::Step;
    step.SetSettings(settings, false);
    Scanner automatic;
    automatic.SetLayout(rows);
    settings.mode = ScanMode::Auto;
    settings.intervalMs = intervalMs;
    automatic.SetSettings(settings, false);
    std::int64_t stepNow = 0;
    std::int64_t autoNow = 0;
    step.Start(stepNow);
    automatic.Start(autoNow);
    std::optional<int> ownRow; // the alternative's row after a letter
    for (const char32_t c : text) {
        if (c == U'\r')
            continue;
        const std::vector<Cell> cells = panel.CellsFor(c);
        if (cells.empty()) {
            ++figures.skipped;
            if (figures.skippedKinds.find(c) == std::u32string::npos)
                figures.skippedKinds += c;
            continue;
        }
        ++figures.characters;
        ScanStep stepLast;
        ScanStep autoLast;
        for (const Cell& cell : cells) {
            figures.presses += StepTo(step, cell, stepNow, stepLast);
            const std::int64_t ms = AutoTo(automatic, cell, intervalMs / 2, autoNow, autoLast);
            figures.fault = figures.fault || ms < 0;
            figures.autoMs += ms;

            // The alternative: after a letter the highlight on its own row's first item,
            // so another row first needs that row's Back.
            const int r = cell.row;
            const int i = cell.item;
            if (ownRow && *ownRow == r) {
                figures.ownRowPresses += i + 1;
            } else {
                if (ownRow)
                    figures.ownRowPresses +=
                        static_cast<long>(panel.Row(*ownRow).items.size()) - 1 + 1;
                figures.ownRowPresses += r + i + 2;
            }
            const ScanItem& item = panel.Row(r).items[static_cast<std::size_t>(i)];
            const bool letter = panel.Row(r).kind == ScanRowKind::Letters &&
                                item.kind == ScanItemKind::Act &&
                                item.action.kind == ActionKind::Character;
            ownRow = letter ? std::optional<int>(r) : std::nullopt;
        }
        if (!Panel::Performs(stepLast, c) || !Panel::Performs(autoLast, c)) {
            std::fprintf(stderr, "fault: U+%04X not typed as itself\n", static_cast<unsigned>(c));
            figures.fault = true;
        }
    }
    return figures;
}

std::string Utf8(const std::u32string& text) {
    return QString::fromStdU32String(text).toStdString();
}

// One item as a short label: a character as itself, an action by its name.
std::string Label(const ScanItem& item) {
    switch (item.kind) {
    case ScanItemKind::Back: return "Back";
    case ScanItemKind::Shift: return "Shift";
    case ScanItemKind::Pause: return "Pause";
    case ScanItemKind::StopScanning: return "Stop";
    case ScanItemKind::Act: break;
    }
    if (item.action.kind == ActionKind::Character)
        return Utf8(std::u32string(1, item.action.character));
    const std::string name = SwitchActionName(item.action);
    return name.starts_with("keys:") ? name.substr(5) : name;
}

void PrintLayout(const char* language, const std::vector<ScanRow>& rows) {
    static const char* const kinds[] = {"Letters", "Digits",       "Keys",   "Navigation",
                                        "Pointer", "Combinations", "Program"};
    std::printf("%s\n", language);
    for (const ScanRow& row : rows) {
        std::printf("  %-12s", kinds[static_cast<int>(row.kind)]);
        for (const ScanItem& item : row.items)
            std::printf(" %s", Label(item).c_str());
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<Language> languages = {
        {"Catalan", ScanAlphabet::Catalan, "ca.txt"},
        {"Castilian", ScanAlphabet::Castilian, "es.txt"},
        {"English", ScanAlphabet::English, "en.txt"},
    };
    if (argc > 1 && std::string(argv[1]) == "--layout") {
        for (const Language& language : languages)
            PrintLayout(language.name,
                        BuildScanLayout(language.alphabet, DefaultScanCombinations()));
        return 0;
    }
    const std::string folder = argc > 1 ? argv[1] : QUILMARO_SCAN_TEXTS;
    const int intervalMs = ScanSettings{}.intervalMs;
    std::printf("Scanning, per character of each language's text (%s)\n", folder.c_str());
    std::printf("step: moves + choices, the fewest to each item; auto: at %d ms, a choice half "
                "an interval after the highlight arrives (no goal set)\n\n",
                intervalMs);
    std::printf("%-10s %6s %8s  %-26s %-20s %s\n", "language", "chars", "skipped",
                "step presses/char", "auto s/char", "step, had letters kept their row");
    int result = 0;
    for (const Language& language : languages) {
        const std::u32string text = ReadText(folder + "/" + language.file);
        if (text.empty()) {
            std::fprintf(stderr, "%s/%s: cannot be read\n", folder.c_str(), language.file);
            return 2;
        }
        const Figures f = Measure(BuildScanLayout(language.alphabet, DefaultScanCombinations()),
                                  text, intervalMs);
        if (f.fault || f.characters == 0)
            return 2;
        const double presses = static_cast<double>(f.presses) / static_cast<double>(f.characters);
        const bool met = presses <= GoalPresses;
        if (!met)
            result = 1;
        char stepText[64];
        std::snprintf(stepText, sizeof stepText, "%.2f (goal <= %.0f: %s)", presses, GoalPresses,
                      met ? "met" : "MISSED");
        std::printf("%-10s %6ld %8ld  %-26s %-20.2f %.2f presses (not built)\n", language.name,
                    f.characters, f.skipped, stepText,
                    static_cast<double>(f.autoMs) / 1000.0 / static_cast<double>(f.characters),
                    static_cast<double>(f.ownRowPresses) / static_cast<double>(f.characters));
        if (f.skipped > 0)
            std::printf("%-10s not on the panel, skipped: %s\n", "", Utf8(f.skippedKinds).c_str());
    }
    return result;
}
