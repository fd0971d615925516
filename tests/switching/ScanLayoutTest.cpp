// The scanning panel's layout: what every language's panel must hold, and that every
// item it performs is an action the options file's vocabulary names and reads back.
#include "ScanLayout.h"

#include <QString>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

namespace {

// Used for failure messages alone, so that a letter such as U+00E7 is printed as itself and not as
// a number. The zero after the character matters: fromUcs4 is given no length and reads up to it.
std::string Utf8(char32_t c) {
    const char32_t text[] = {c, 0};
    return QString::fromUcs4(text).toStdString();
}

// Repeated letters collapse into one here, so two equal sets do not show that a letter is offered
// once; a check on sizes has to go with them.
std::set<char32_t> Set(std::u32string_view letters) {
    return {letters.begin(), letters.end()};
}

constexpr std::u32string_view Latin = U"abcdefghijklmnopqrstuvwxyz";

struct Language {
    const char* name;
    ScanAlphabet alphabet;
    std::u32string letters; // besides a to z
};

// With a to z added, Catalan expects 26 + 12 = 38 letters, Castilian 26 + 7 = 33 and English the
// plain 26. A letter added to an alphabet has to be added here too, or the sets differ.
const std::vector<Language> Languages = {
    {"Catalan", ScanAlphabet::Catalan,
     U"\u00e7\u00f1\u00b7\u00e0\u00e8\u00e9\u00ed\u00ef\u00f2\u00f3\u00fa\u00fc"},
    {"Castilian", ScanAlphabet::Castilian, U"\u00f1\u00e1\u00e9\u00ed\u00f3\u00fa\u00fc"},
    {"English", ScanAlphabet::English, U""},
};

TEST(ScanLayout, EachLanguagesLettersEachOnceInTheLetterRows) {
    for (const Language& language : Languages) {
        SCOPED_TRACE(language.name);
        const std::u32string_view letters = ScanLetters(language.alphabet);
        std::set<char32_t> expected = Set(Latin);
        expected.merge(Set(language.letters));
        EXPECT_EQ(Set(letters), expected);
        // The view still holds repeats and the set does not, so a letter listed twice makes the
        // first size larger even though the sets are equal.
        EXPECT_EQ(letters.size(), expected.size()) << "a letter offered twice";

        // Every character on the panel, counted, and where it is.
        std::map<char32_t, int> count;
        std::map<char32_t, ScanRowKind> rowOf;
        for (const ScanRow& row : BuildScanLayout(language.alphabet, DefaultScanCombinations())) {
            for (const ScanItem& item : row.items) {
                // The action's character means something only for a Character action. Shift, Back
                // and keys such as Return are left out, which is why Return may stand on the panel
                // twice without failing the count below.
                if (item.kind == ScanItemKind::Act && item.action.kind == ActionKind::Character) {
                    ++count[item.action.character];
                    // A character met again overwrites its row, so this map can be relied on only
                    // together with the count of one.
                    rowOf[item.action.character] = row.kind;
                }
            }
        }
        for (const auto& [character, times] : count)
            EXPECT_EQ(times, 1) << Utf8(character) << " on the panel more than once";
        for (const char32_t letter : letters) {
            SCOPED_TRACE(Utf8(letter));
            // A letter the panel lacks is inserted by [] with a count of 0, so it fails here as 0
            // against 1 instead of stopping the test.
            EXPECT_EQ(count[letter], 1);
            EXPECT_EQ(rowOf[letter], ScanRowKind::Letters);
        }
        // These 13 signs and 10 digits are required in every language, in whichever row they
        // stand.
        for (const char32_t sign : std::u32string_view(U".,'?!-:;@()\"/0123456789"))
            EXPECT_EQ(count[sign], 1) << Utf8(sign) << " missing";
        if (language.alphabet == ScanAlphabet::Castilian) {
            EXPECT_EQ(count[U'\u00bf'], 1);
            EXPECT_EQ(count[U'\u00a1'], 1);
        }
    }
}

TEST(ScanLayout, RowsEndInBackAndEveryActionReadsBack) {
    std::vector<SwitchAction> combinations = DefaultScanCombinations();
    // One combination more than the defaults, to show that the rows are built from the list passed
    // in. It is looked for by name further down.
    combinations.push_back(*ParseSwitchAction("keys:Ctrl+Shift+T"));
    for (const Language& language : Languages) {
        SCOPED_TRACE(language.name);
        const std::vector<ScanRow> rows = BuildScanLayout(language.alphabet, combinations);
        std::multiset<std::string> names; // of every Act item
        std::map<ScanItemKind, int> others;
        bool lettersEnded = false;
        for (const ScanRow& row : rows) {
            // Fatal, because back() below needs an item and a row holding Back alone would leave
            // nothing to choose.
            ASSERT_GE(row.items.size(), 2u) << "a row with nothing to choose";
            EXPECT_EQ(row.items.back().kind, ScanItemKind::Back);
            // The letter rows come first: the next letter is always a few steps away.
            if (row.kind != ScanRowKind::Letters) {
                lettersEnded = true;
            } else {
                EXPECT_FALSE(lettersEnded) << "a letter row after the others";
            }
            // Stops one short of the end, where Back belongs. Writing i + 1 < size avoids
            // subtracting from an unsigned size.
            for (std::size_t i = 0; i + 1 < row.items.size(); ++i) {
                const ScanItem& item = row.items[i];
                EXPECT_NE(item.kind, ScanItemKind::Back) << "Back before a row's end";
                if (item.kind != ScanItemKind::Act) {
                    ++others[item.kind];
                    if (item.kind == ScanItemKind::Shift) {
                        EXPECT_EQ(row.kind, ScanRowKind::Letters);
                    }
                    // Shift, Pause and the other items that are not Act are counted by kind,
                    // having no action whose name could be read back.
                    continue;
                }
                const std::string name = SwitchActionName(item.action);
                SCOPED_TRACE(name);
                std::string why;
                const auto read = ParseSwitchAction(name, &why);
                // Fatal, since the parsed action is dereferenced next; the parser's own reason is
                // printed if it refuses the name.
                ASSERT_TRUE(read) << why;
                EXPECT_EQ(*read, item.action);
                EXPECT_NE(item.action.kind, ActionKind::None);
                EXPECT_NE(item.action.kind, ActionKind::Pause) << "the Pause item pauses";
                names.insert(name);
            }
        }
        // Counted over the whole panel: a second Shift, on another letter row, would fail just as
        // a missing one does.
        EXPECT_EQ(others[ScanItemKind::Shift], 1);
        EXPECT_EQ(others[ScanItemKind::Pause], 1);
        EXPECT_EQ(others[ScanItemKind::StopScanning], 1);
        for (const char* name : {"return",       "space",       "tab",
                                 "shiftTab",     "escape",      "backspace",
                                 "delete",       "up",          "down",
                                 "left",         "right",       "pageUp",
                                 "pageDown",     "home",        "end",
                                 "keys:Meta",    "leftClick",   "doubleClick",
                                 "rightClick",   "middleClick", "dragLock",
                                 "scrollUp",     "scrollDown",  "glide",
                                 "keys:Ctrl+C",  "keys:Ctrl+V", "keys:Ctrl+X",
                                 "keys:Ctrl+Z",  "keys:Ctrl+S", "keys:Ctrl+A",
                                 "keys:Alt+Tab", "keys:Alt+F4", "keys:Ctrl+Shift+T"})
            EXPECT_GE(names.count(name), 1u) << name << " missing";
        // Space, Backspace and Return are on a letter row and among the keys.
        for (const char* name : {"space", "backspace", "return"})
            EXPECT_EQ(names.count(name), 2u) << name;
        // The combinations row holds the given list, in order.
        const auto combos = std::find_if(rows.begin(), rows.end(), [](const ScanRow& row) {
            return row.kind == ScanRowKind::Combinations;
        });
        ASSERT_NE(combos, rows.end());
        // One more than the combinations, for Back at the end. Fatal, so that the indexing below
        // stays inside the row.
        ASSERT_EQ(combos->items.size(), combinations.size() + 1);
        for (std::size_t i = 0; i < combinations.size(); ++i)
            EXPECT_EQ(combos->items[i].action, combinations[i]);
    }
}

} // namespace
