// Scanning's state: the highlight as presses, holds and time come, and what each choice
// performs, over a small layout whose every row and item is named in the cases.
#include "Scanner.h"

#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr auto L = ChannelSide::Left;
constexpr auto R = ChannelSide::Right;

// The two empty fields belong to other kinds of action; a Character action needs its code point
// alone.
ScanItem Letter(char32_t c) {
    return ScanItem{ScanItemKind::Act, SwitchAction{ActionKind::Character, c, {}, {}}};
}
// For items that are not Act: the action keeps its defaults, and the kind alone decides what
// choosing the item does.
ScanItem Only(ScanItemKind kind) {
    return ScanItem{kind, {}};
}

// row 0: a b Back; row 1: Shift 1 Return Back; row 2: Pause Stop Back
std::vector<ScanRow> SmallLayout() {
    // The first letter is U+00E0 so that Shift has to find a capital outside a to z, U+00C0, while
    // the digit 1 has none. The cases name places by row and item from 0, so AtItem(1, 1) is the
    // digit; adding or moving an item here shifts the expected results of many cases.
    return {
        {ScanRowKind::Letters, {Letter(U'\u00e0'), Letter(U'b'), Only(ScanItemKind::Back)}},
        {ScanRowKind::Letters,
         {Only(ScanItemKind::Shift), Letter(U'1'),
          ScanItem{ScanItemKind::Act, SwitchAction{ActionKind::Return, 0, {}, {}}},
          Only(ScanItemKind::Back)}},
        {ScanRowKind::Program,
         {Only(ScanItemKind::Pause), Only(ScanItemKind::StopScanning), Only(ScanItemKind::Back)}},
    };
}

// The remaining settings keep their defaults, and the times in the cases rest on them: a first row
// held until 2000 means an interval of 1000 ms. Changing that default means working out the
// automatic cases again.
ScanSettings InMode(ScanMode mode) {
    ScanSettings settings;
    settings.mode = mode;
    return settings;
}

// A scanner over the small layout, started at 0.
Scanner Started(const ScanSettings& settings, bool oneChannel = false) {
    // The layout and the settings come before Start, which needs rows to highlight and a mode
    // other than Off to show anything.
    Scanner scanner;
    scanner.SetLayout(SmallLayout());
    scanner.SetSettings(settings, oneChannel);
    EXPECT_TRUE(scanner.Start(0).moved) << "Start shows the highlight";
    return scanner;
}

struct Event {
    enum Kind { Press, Down, Up, Tick } kind;
    ChannelSide side;
    std::int64_t at;
};
Event P(ChannelSide side, std::int64_t at) {
    return {Event::Press, side, at};
}
Event D(ChannelSide side, std::int64_t at) {
    return {Event::Down, side, at};
}
Event U(ChannelSide side, std::int64_t at) {
    return {Event::Up, side, at};
}
// A tick belongs to no switch. The side only fills the field, and the loop that plays the events
// does not pass it on.
Event T(std::int64_t at) {
    return {Event::Tick, L, at};
}

// What the steps asked the caller to do, in order: a typed character as itself, any other
// action by its name in <>, and [pause], [resume], [stop].
std::string Performed(const ScanStep& step) {
    // One step can carry several requests, and they are written in a fixed order: the action, then
    // pause, resume and stop. The text therefore shows the order between steps, not within one.
    std::string out;
    if (step.act) {
        if (step.act->kind == ActionKind::Character) {
            const char32_t text[] = {step.act->character, 0};
            out += QString::fromUcs4(text).toStdString();
        } else {
            out += "<" + SwitchActionName(*step.act) + ">";
        }
    }
    if (step.pause)
        out += "[pause]";
    if (step.resume)
        out += "[resume]";
    if (step.stopScanning)
        out += "[stop]";
    return out;
}

// The defaults at the end suit most cases: no repeat of a held move, two rounds before automatic
// scanning rests, and Shift off when the case is over.
struct Case {
    const char* name;
    ScanMode mode;
    std::vector<Event> events; // after Start at 0
    ScanHighlight highlight;   // at the end
    std::string performed;
    std::optional<std::int64_t> deadline; // NextDeadline at the end
    int moveRepeatMs = 0;
    int loops = 2;
    bool shifted = false;
};

// Compared with a whole step, so an action, a pause or a stop that came along unexpectedly fails
// the comparison too.
ScanStep Moved(bool chose = false) {
    ScanStep step;
    step.moved = true;
    step.chose = chose;
    return step;
}

// The first field says that nothing is highlighted. Resting is compared with row 0 and item -1, so
// the scanner has to put its place back as well as hide it.
constexpr ScanHighlight Rest{true, 0, -1};
// An item of -1 means that the row as a whole is highlighted and its items are not being scanned
// yet.
constexpr ScanHighlight AtRow(int row) {
    return {false, row, -1};
}
constexpr ScanHighlight AtItem(int row, int item) {
    return {false, row, item};
}

// The scanner is given every time as a number and reads no clock here, so the cases run at once
// and to the millisecond. Each one plays its events from a start at 0 and looks at the state left
// behind, while the performed text gathers what all the steps asked for.
TEST(Scanner, HighlightAndChoicesAsPressesHoldsAndTimeCome) {
    // A held move counts its interval from the press, not from the switch going down. With 300 ms,
    // down at 0 and a press at 5 repeat at 305 and 605; the release at 700 ends it, so the tick at
    // 905 does nothing. That is three moves over three rows, back on row 0. When the press is
    // reported at 5 and the hold at 6, the repeat still comes at 305 and the next is due at 605.
    const auto S = ScanMode::Step;
    // Automatic scanning holds the first place for 2000 ms and the others for 1000. Two rounds of
    // three rows move at 2000, 3000, 4000, 5000 and 6000, then rest at 7000. Inside a row chosen
    // at 500, the items move from 2500 to 6500, and 7500 returns to the rows, with the first one
    // held until 9500. A tick as late as 9000 still moves a single place and counts the next
    // interval from itself, to 10000.
    const auto A = ScanMode::Auto;
    // In the first Shift case the presses at 1 to 3 choose Shift and bring the highlight back to
    // row 0; 4 and 5 type the capital, 6 and 7 the small letter. For a pause, the hold must begin
    // after the pause does: a switch down at 100 resumes at 2100, but the press that chose Pause,
    // held from 4 to 6000, does not.
    const std::vector<Case> cases = {
        // Step: the left switch moves, the right chooses.
        {"step: started on the first row", S, {}, AtRow(0), "", std::nullopt},
        {"step: moves over the rows", S, {P(L, 10), P(L, 20)}, AtRow(2), "", std::nullopt},
        {"step: past the last row, the first", S, {P(L, 1), P(L, 2), P(L, 3)}, AtRow(0), "",
         std::nullopt},
        {"step: a chosen row scans its items", S, {P(L, 1), P(R, 2)}, AtItem(1, 0), "",
         std::nullopt},
        {"step: past the last item, the first", S, {P(R, 1), P(L, 2), P(L, 3), P(L, 4)},
         AtItem(0, 0), "", std::nullopt},
        {"step: an item acts and the rows start again", S, {P(R, 1), P(L, 2), P(R, 3)}, AtRow(0),
         "b", std::nullopt},
        {"step: Back returns to the rows without acting", S,
         {P(L, 1), P(R, 2), P(L, 3), P(L, 4), P(L, 5), P(R, 6)}, AtRow(0), "", std::nullopt},
        {"step: time alone moves nothing", S, {T(100000)}, AtRow(0), "", std::nullopt},
        // Shift: the next letter a capital, then off; twice is off; a non-letter keeps it.
        {"shift: the next letter a capital, the one after not", S,
         {P(L, 1), P(R, 2), P(R, 3), P(R, 4), P(R, 5), P(R, 6), P(R, 7)}, AtRow(0),
         "\u00c0\u00e0", std::nullopt},
        {"shift chosen twice is off", S,
         {P(L, 1), P(R, 2), P(R, 3), P(L, 4), P(R, 5), P(R, 6), P(R, 7), P(R, 8)}, AtRow(0),
         "\u00e0", std::nullopt},
        {"shift: a digit and a key leave it for the next letter", S,
         {P(L, 1), P(R, 2), P(R, 3),                   // Shift
          P(L, 4), P(R, 5), P(L, 6), P(R, 7),          // 1
          P(L, 8), P(R, 9), P(L, 10), P(L, 11), P(R, 12)}, // Return
         AtRow(0), "1<return>", std::nullopt, 0, 2, true},
        // The move switch held: again every moveRepeatMs after the press, until let go.
        {"step: a held move repeats", S, {D(L, 0), P(L, 5), T(305), T(605), U(L, 700), T(905)},
         AtRow(0), "", std::nullopt, 300},
        {"step: a held move waits for its interval", S, {D(L, 0), P(L, 5), T(304)}, AtRow(1), "",
         305, 300},
        {"step: no repeat when it is off", S, {D(L, 0), P(L, 5), T(5000)}, AtRow(1), "",
         std::nullopt},
        {"step: the choose switch held repeats nothing", S, {D(R, 0), P(R, 5), T(1000)},
         AtItem(0, 0), "", std::nullopt, 300},
        {"step: a press reported before its hold still repeats", S,
         {P(L, 5), D(L, 6), T(305)}, AtRow(2), "", 605, 300},
        // Auto: moves by itself, the first item of a group held one interval more.
        {"auto: the first row held two intervals", A, {T(1999)}, AtRow(0), "", 2000},
        {"auto: then one interval each", A, {T(2000), T(3000)}, AtRow(2), "", 4000},
        {"auto: going round again holds the first no longer", A, {T(2000), T(3000), T(4000)},
         AtRow(0), "", 5000},
        {"auto: rests after its rounds", A, {T(2000), T(3000), T(4000), T(5000), T(6000), T(7000)},
         Rest, "", std::nullopt},
        {"auto: the press that wakes it starts at the top, choosing nothing", A,
         {T(2000), T(3000), T(4000), T(5000), T(6000), T(7000), P(R, 9000)}, AtRow(0), "",
         11000},
        {"auto: either switch chooses", A, {T(2000), P(L, 2500), T(4499)}, AtItem(1, 0), "",
         4500},
        {"auto: a chosen row's first item held two intervals", A,
         {P(R, 500), T(2500), P(L, 2600)}, AtRow(0), "b", 4600},
        {"auto: a row's items go round, then back to the rows", A,
         {P(R, 500), T(2500), T(3500), T(4500), T(5500), T(6500), T(7500)}, AtRow(0), "",
         9500},
        {"auto: a late tick moves once and gives the item its interval", A, {T(9000)}, AtRow(1),
         "", 10000},
        // Pause: presses do nothing; a press held ResumeHoldMs resumes at the top.
        {"pause: chosen, it rests and presses do nothing", S,
         {P(L, 1), P(L, 2), P(R, 3), P(R, 4), P(L, 5), P(R, 6)}, Rest, "[pause]", std::nullopt},
        {"pause: a shorter hold does nothing", S,
         {P(L, 1), P(L, 2), P(R, 3), P(R, 4), D(R, 100), T(1000), U(R, 2099), T(2100)}, Rest,
         "[pause]", std::nullopt},
        {"pause: waiting for a hold", S, {P(L, 1), P(L, 2), P(R, 3), P(R, 4), D(L, 100)}, Rest,
         "[pause]", 2100},
        {"pause: a hold of two seconds resumes at the top", S,
         {P(L, 1), P(L, 2), P(R, 3), P(R, 4), D(L, 100), T(2100)}, AtRow(0), "[pause][resume]",
         std::nullopt},
        {"pause: a release reported late still resumes", S,
         {P(L, 1), P(L, 2), P(R, 3), P(R, 4), D(L, 100), U(L, 2500)}, AtRow(0),
         "[pause][resume]", std::nullopt},
        {"pause: the press that chose it, held on, does not resume", S,
         {P(L, 1), P(L, 2), P(R, 3), D(R, 4), P(R, 4), T(5000), U(R, 6000)}, Rest, "[pause]",
         std::nullopt},
        {"pause in auto: resumes with the first row held", A,
         {T(2000), T(3000), P(R, 3500), P(R, 5500), D(R, 6000), T(8000)}, AtRow(0),
         "[pause][resume]", 10000},
        // Stop scanning: nothing more until the next Start.
        {"stop scanning", S, {P(L, 1), P(L, 2), P(R, 3), P(L, 4), P(R, 5), P(R, 6), P(L, 7)},
         Rest, "[stop]", std::nullopt},
        {"stop scanning in auto: no more moves", A,
         {T(2000), T(3000), P(R, 3500), T(5500), P(R, 6000), T(99000)}, Rest, "[stop]",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSettings settings = InMode(c.mode);
        settings.moveRepeatMs = c.moveRepeatMs;
        settings.loops = c.loops;
        // A new scanner for each case, so that no Shift, pause or hold is carried into the next.
        Scanner scanner = Started(settings);
        std::string performed;
        for (const Event& e : c.events) {
            switch (e.kind) {
            // A press and a hold arrive by separate calls. Press moves, chooses or wakes; Held
            // says that the switch went down or up, which the repeat of a move and the resuming of
            // a pause depend on.
            case Event::Press: performed += Performed(scanner.Press(e.side, e.at)); break;
            case Event::Down: performed += Performed(scanner.Held(e.side, true, e.at)); break;
            case Event::Up: performed += Performed(scanner.Held(e.side, false, e.at)); break;
            case Event::Tick: performed += Performed(scanner.Tick(e.at)); break;
            }
        }
        EXPECT_EQ(scanner.Highlight(), c.highlight);
        EXPECT_EQ(performed, c.performed);
        // An empty deadline is part of the result: it says that time alone will change nothing, as
        // at rest or in step mode with no move held.
        EXPECT_EQ(scanner.NextDeadline(), c.deadline);
        EXPECT_EQ(scanner.Shifted(), c.shifted);
    }
}

TEST(Scanner, OneChannelScansByItselfAndEitherSideChooses) {
    // With one channel there is no second switch to choose with, so Step becomes Auto. Off stays
    // Off, and with two channels the mode set is the mode used.
    EXPECT_EQ(Scanner::EffectiveMode(InMode(ScanMode::Step), false), ScanMode::Step);
    EXPECT_EQ(Scanner::EffectiveMode(InMode(ScanMode::Step), true), ScanMode::Auto);
    EXPECT_EQ(Scanner::EffectiveMode(InMode(ScanMode::Off), true), ScanMode::Off);
    EXPECT_EQ(Scanner::EffectiveMode(InMode(ScanMode::Auto), false), ScanMode::Auto);

    Scanner scanner = Started(InMode(ScanMode::Step), true);
    EXPECT_EQ(scanner.Mode(), ScanMode::Auto);
    // The first row has had its two intervals at 2000, so this tick goes to row 1, the row the
    // next press chooses.
    EXPECT_EQ(scanner.Tick(2000), Moved());
    // The move side chooses too: two switches cannot be told apart.
    EXPECT_EQ(scanner.Press(L, 2100), Moved(true));
    EXPECT_EQ(scanner.Highlight(), AtItem(1, 0));
}

TEST(Scanner, ShiftShowsCapitalsAndStopEndsEverything) {
    ScanSettings settings = InMode(ScanMode::Step);
    Scanner scanner = Started(settings);
    scanner.Press(L, 1);
    scanner.Press(R, 2);
    scanner.Press(R, 3); // Shift
    ASSERT_TRUE(scanner.Shifted());
    // The stored letter is U+00E0; the capital exists only in what is shown while Shift is on. The
    // digit beside it is shown unchanged.
    EXPECT_EQ(scanner.ItemAsShown(0, 0).action.character, U'\u00c0');
    EXPECT_EQ(scanner.ItemAsShown(1, 1).action.character, U'1');
    EXPECT_EQ(scanner.ItemAsShown(7, 0), ScanItem{}); // out of the layout: nothing
    scanner.Stop();
    EXPECT_FALSE(scanner.Shifted());
    EXPECT_EQ(scanner.Highlight(), Rest);
    // After Stop a press does nothing, unlike the rest that follows the automatic rounds, where a
    // press wakes the scanner.
    EXPECT_EQ(scanner.Press(R, 10), ScanStep{});
    // Off: nothing starts.
    settings.mode = ScanMode::Off;
    scanner.SetSettings(settings, false);
    // The empty step also says that nothing moved, so the caller has no highlight to show.
    EXPECT_EQ(scanner.Start(20), ScanStep{});
    EXPECT_EQ(scanner.Highlight(), Rest);
}

TEST(Scanner, AnotherLayoutOrModeStartsAgainAtTheTop) {
    ScanSettings settings = InMode(ScanMode::Step);
    Scanner scanner = Started(settings);
    scanner.Press(L, 1);
    scanner.Press(R, 2);
    ASSERT_EQ(scanner.Highlight(), AtItem(1, 0));
    // Even an equal layout starts again at the top, since a row and item kept from the old rows
    // need not exist in the new ones.
    scanner.SetLayout(SmallLayout());
    EXPECT_EQ(scanner.Highlight(), AtRow(0));

    scanner.Press(L, 3);
    settings.intervalMs = 500; // the same mode: the highlight stays
    scanner.SetSettings(settings, false);
    EXPECT_EQ(scanner.Highlight(), AtRow(1));
    settings.mode = ScanMode::Auto;
    scanner.SetSettings(settings, false);
    EXPECT_EQ(scanner.Highlight(), AtRow(0));
    // SetSettings is given no time, so the two intervals run from the last time the scanner was
    // told, the press at 3: due at 1003.
    EXPECT_EQ(scanner.NextDeadline(), 3 + 1000); // the first row held two intervals of 500

    // A pause ended by the program (the menu, the gesture) starts at the top too.
    scanner.Tick(1003);
    // The tick before this moved to row 1, so finding row 0 after the pause shows a new start and
    // not a return to the old place. The first row then has its two intervals from 1200, until
    // 2200.
    scanner.SetPaused(true, 1100);
    EXPECT_EQ(scanner.Highlight(), Rest);
    EXPECT_EQ(scanner.NextDeadline(), std::nullopt);
    scanner.SetPaused(false, 1200);
    EXPECT_EQ(scanner.Highlight(), AtRow(0));
    EXPECT_EQ(scanner.NextDeadline(), 2200);
}

} // namespace
