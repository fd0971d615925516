// The program's own options file, and its items in the Options menu.
#include "FakeSyntheticInput.h"
#include "Options.h"
#include "TempDir.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

TEST(Options, FlagItemReadsTheFileAndWritesEveryToggleAtOnce) {
    TempDir dir;
    const auto file = dir.path / "quilmaro" / "quilmaro.conf";
    {
        Options options(file);
        QAction item;
        BindOptionFlag(item, options, QStringLiteral("fastResponse"));
        EXPECT_TRUE(item.isCheckable());
        EXPECT_FALSE(item.isChecked()); // no file yet: the default
        item.trigger();
        // Written before anything else happens: a program killed now keeps the choice.
        EXPECT_NE(TempDir::Read(file).find("[General]\nfastResponse=true"), std::string::npos)
            << TempDir::Read(file);
    }
    Options again(file);
    QAction item;
    BindOptionFlag(item, again, QStringLiteral("fastResponse"));
    EXPECT_TRUE(item.isChecked());
    item.trigger();
    EXPECT_NE(TempDir::Read(file).find("fastResponse=false"), std::string::npos);
}

TEST(Options, OwnItemsFollowTheOriginalOnesAndTheLanguage) {
    FakeSyntheticInput input;
    TFormPrincipal form(input);
    form.MenuCatalaClick();
    QAction item;
    form.AddOptionItem(&item, {"U", "Uno", "One"});
    EXPECT_EQ(item.text(), QStringLiteral("U"));

    const QList<QAction*> entries = form.MenuOptions->menu()->actions();
    ASSERT_GE(entries.size(), 7);
    EXPECT_EQ(entries[4], form.MenuOsciloscopi);
    EXPECT_TRUE(entries[5]->isSeparator());
    EXPECT_EQ(entries[6], &item);

    int changes = 0;
    QObject::connect(&form, &TFormPrincipal::LanguageChanged, [&] { ++changes; });
    form.MenuEnglishClick();
    EXPECT_EQ(item.text(), QStringLiteral("One"));
    EXPECT_EQ(form.CurrentLanguage(), Language::English);
    form.MenuCastellanoClick();
    EXPECT_EQ(item.text(), QStringLiteral("Uno"));
    EXPECT_EQ(changes, 2);
}

TEST(Options, StateSettersSignalOnlyChanges) {
    FakeSyntheticInput input;
    TFormPrincipal form(input);
    int changes = 0;
    QObject::connect(&form.Listening(), &ListeningController::StateChanged, [&] { ++changes; });
    form.Listening().SetPaused(true);
    form.Listening().SetPaused(true);
    form.Listening().SetInputLost(true);
    form.Listening().SetInputPermitted(false);
    form.Listening().SetInputPermitted(false);
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(form.Listening().Paused());
    EXPECT_TRUE(form.Listening().InputLost());
    EXPECT_FALSE(form.Listening().InputPermitted());
}

} // namespace
