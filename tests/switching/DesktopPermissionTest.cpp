// The desktop's leave and when to ask for it again, against the fake input: each case a
// sequence of what the desktop says and what the person does.
#include "DesktopPermission.h"

#include "FakeSyntheticInput.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Reach = InputReach::Reach;

// Turns a notice into the text the steps expect, so a failed comparison prints words and not enum
// numbers. Granted reads "withdraw" here, not "granted".
std::string NameOf(PermissionNotice notice) {
    switch (notice) {
    case PermissionNotice::None: return "nothing to tell";
    case PermissionNotice::Granted: return "withdraw";
    case PermissionNotice::Refused: return "tell refused";
    case PermissionNotice::Ended: return "tell ended";
    case PermissionNotice::NotAnswering: return "tell not answering";
    case PermissionNotice::NoPortal: return "tell no portal";
    }
    // Reached only by a value with no case above. As there is no default label, a compiler can
    // warn when a new enumerator is left out.
    return "?";
}

// One shape for the three kinds of step. The loop in the test reads only the fields that belong to
// the kind, plus permitted, which is checked after every step.
struct Step {
    enum class What { Told, Run, Press } what;
    Reach reach = Reach::Everywhere; // Told: the input's new answer
    std::string outcome;             // Told: the notice; Run: "runs" or "stopped by ..."
    bool permitted = false;          // after the step
    int askedAgain = 0;              // Run: asked again by Run, in total
    int askedOnPress = 0;            // Press: asked again by presses, in total
};
Step Told(Reach reach, const char* notice, bool permitted) {
    return {Step::What::Told, reach, notice, permitted};
}
// The empty braces give reach its zero value, not the member's default; harmless, since a Run step
// never reads it.
Step RunChosen(const char* outcome, bool permitted, int askedAgain) {
    return {Step::What::Run, {}, outcome, permitted, askedAgain};
}
Step Press(bool permitted, int askedOnPress) {
    return {Step::What::Press, {}, "", permitted, 0, askedOnPress};
}

struct Case {
    const char* name;
    Reach atStart;
    bool permittedAtStart;
    std::vector<Step> steps;
};

// Counts run on through a case. When refused, Run brings askedAgain to 1, two presses bring
// askedOnPress to 1 and then 2, and the last press, after the grant, must still find 2: a
// permitted press asks nothing.
TEST(DesktopPermission, StateNoticesAndAskingAgainStepByStep) {
    const Case cases[] = {
        {"granted from the start: nothing is asked",
         Reach::Everywhere,
         true,
         {RunChosen("runs", true, 0), Press(true, 0)}},
        {"the desktop's own question is never asked over",
         Reach::Asking,
         false,
         {RunChosen("runs", false, 0), Told(Reach::Everywhere, "withdraw", true), Press(true, 0)}},
        {"refused: Run asks again, and so does each press meanwhile",
         Reach::Everywhere,
         true,
         {Told(Reach::Refused, "tell refused", false), RunChosen("runs", false, 1), Press(false, 1),
          Press(false, 2), Told(Reach::Asking, "nothing to tell", false),
          Told(Reach::Everywhere, "withdraw", true), Press(true, 2)}},
        {"ended: Run asks again; each answer is told again",
         Reach::Everywhere,
         true,
         {Told(Reach::Ended, "tell ended", false), Told(Reach::Ended, "tell ended", false),
          RunChosen("runs", false, 1)}},
        {"not answering: told as such each time, never as a refusal; Run and presses ask again",
         Reach::Everywhere,
         true,
         {Told(Reach::NotAnswering, "tell not answering", false), Press(false, 1),
          Told(Reach::Asking, "nothing to tell", false),
          Told(Reach::NotAnswering, "tell not answering", false), RunChosen("runs", false, 1),
          Told(Reach::Everywhere, "withdraw", true)}},
        {"no portal: told once, and Run never starts",
         Reach::Everywhere,
         true,
         {Told(Reach::NoPortal, "tell no portal", false),
          Told(Reach::NoPortal, "nothing to tell", false),
          RunChosen("stopped by no portal", false, 0),
          RunChosen("stopped by no portal", false, 0)}},
        {"nothing can be sent: Run never starts",
         Reach::Nowhere,
         false,
         {RunChosen("stopped by nowhere", false, 0),
          Told(Reach::Nowhere, "nothing to tell", false)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSyntheticInput input;
        // Must come before the permission is built, because Permitted() is checked below with no
        // Recheck() in between.
        input.reach = c.atStart;
        DesktopPermission permission(input);
        EXPECT_EQ(permission.Permitted(), c.permittedAtStart);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(i);
            switch (step.what) {
            case Step::What::Told:
                input.reach = step.reach;
                // The notice depends on what came before as well as on the new reach: a second
                // Ended is told again, a second NoPortal gives "nothing to tell".
                EXPECT_EQ(NameOf(permission.Recheck()), step.outcome);
                EXPECT_EQ(permission.Current(), step.reach);
                break;
            case Step::What::Run: {
                // An empty result means Run may start, not that input is permitted: after a
                // refusal the step expects "runs" with permitted still false.
                const std::optional<Reach> stopped = permission.BeforeRun();
                // The last text matches no step's outcome, so being stopped by any other reach
                // fails the test.
                EXPECT_EQ(!stopped                      ? "runs"
                          : *stopped == Reach::NoPortal ? "stopped by no portal"
                          : *stopped == Reach::Nowhere  ? "stopped by nowhere"
                                                        : "stopped by something else",
                          step.outcome);
                break;
            }
            case Step::What::Press: permission.Pressed(); break;
            }
            EXPECT_EQ(permission.Permitted(), step.permitted);
            // Each counter is compared only after its own kind of step, so a stray request made
            // during a Told step shows up at the next Run or Press, if the case has one.
            if (step.what == Step::What::Run) {
                EXPECT_EQ(input.askedAgain, step.askedAgain);
            } else if (step.what == Step::What::Press) {
                EXPECT_EQ(input.askedOnPress, step.askedOnPress);
            }
        }
    }
}

} // namespace
