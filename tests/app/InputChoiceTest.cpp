// The sound input chooser in Options, with a driver that lists sources of our making.
#include "InputChoice.h"

#include "FakeSyntheticInput.h"
#include "Options.h"
#include "TempDir.h"
#include "UnitEntradaDeSo.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QMenu>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace {

class SilentDevice final : public WaveInDevice {
    void PrepareHeader(WaveHeader&) override {}
    void AddBuffer(WaveHeader&) override {}
    void Start() override {}
    void Reset() override {}
    void ReportRunningPeaks(bool, std::int32_t) override {}
    void Close() override {}
};

class ListingDriver final : public WaveInDriver {
public:
    std::vector<SoundSource> sources;
    std::vector<std::string> choices; // every ChooseSource, in order
    int opens = 0;

    // Returns 0 with a device whose calls do nothing, so the form counts as running though no
    // sound arrives. The counter lets a test see a reopening.
    int Open(std::unique_ptr<WaveInDevice>& device, const WaveFormat&, QObject*) override {
        ++opens;
        device = std::make_unique<SilentDevice>();
        return 0;
    }
    std::vector<SoundSource> ListSources() override { return sources; }
    // With `later`, a listing is answered only by Answer, as a slow server's would be.
    void ListSourcesLater(QObject* context,
                          std::function<void(std::vector<SoundSource>)> listed) override {
        // The base version serves the tests that expect the items to be there as soon as the menu
        // has been opened.
        if (!later)
            return WaveInDriver::ListSourcesLater(context, std::move(listed));
        pending.push_back(std::move(listed));
    }
    void Answer() {
        // The exchange empties pending before the callbacks run, so a callback that asks for
        // another listing adds to the new vector, not to the one being walked. They get the
        // sources as they stand now, not as they were when asked for.
        for (auto& listed : std::exchange(pending, {}))
            listed(sources);
    }
    bool later = false;
    std::vector<std::function<void(std::vector<SoundSource>)>> pending;
    void ChooseSource(std::string name) override { choices.push_back(std::move(name)); }
};

class InputChooser : public testing::Test {
protected:
    void SetUp() override {
        UnitEntradaDeSo::SetWaveInDriver(&driver);
        driver.sources = {{"alsa_input.usb", "USB Microphone", 2},
                          {"alsa_input.pci", "Built-in Audio", 2}};
    }
    // The driver is a member of the fixture, so the pointer to it is withdrawn before it is
    // destroyed.
    void TearDown() override { UnitEntradaDeSo::SetWaveInDriver(nullptr); }

    // Gives null when the form has no such submenu. The pointer stays good across openings, but
    // the items may be replaced, so take them afresh from actions().
    QMenu* Menu(TFormPrincipal& form) {
        auto* menu = form.findChild<QMenu*>(QStringLiteral("MenuInputSource"));
        if (menu)
            emit menu->aboutToShow(); // as opening it does
        return menu;
    }
    // A star marks the checked item, so one comparison covers order, wording and choice.
    static QStringList Texts(const QMenu& menu) {
        QStringList texts;
        for (const QAction* item : menu.actions())
            texts << item->text() + (item->isChecked() ? "*" : "");
        return texts;
    }

    // Must stay above file, whose initialiser reads dir.path.
    TempDir dir;
    std::filesystem::path file = dir.path / "quilmaro.conf";
    ListingDriver driver;
    FakeSyntheticInput input;
};

TEST_F(InputChooser, ListsTheDefaultFirstAndRemembersTheChoiceByName) {
    {
        TFormPrincipal form(input);
        form.MenuCatalaClick();
        Options options(file);
        AddInputChooser(form, options);
        EXPECT_EQ(driver.choices, std::vector<std::string>{""}) << "the default until chosen";
        QMenu* menu = Menu(form);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(form.MenuOptions->menu()->actions().back(), menu->menuAction());
        EXPECT_EQ(menu->menuAction()->text(), "Entrada de so");
        EXPECT_EQ(Texts(*menu), QStringList({"L'entrada per defecte del sistema*", "USB Microphone",
                                             "Built-in Audio"}));

        // Item 0 is the system default, so source i sits at i + 1: item 2 is sources[1],
        // alsa_input.pci.
        menu->actions()[2]->trigger();
        EXPECT_EQ(driver.choices.back(), "alsa_input.pci");
        EXPECT_NE(TempDir::Read(file).find("inputSource=alsa_input.pci"), std::string::npos);
    }
    // The next start records from it, and lists it chosen, in the language in force.
    TFormPrincipal form(input);
    form.MenuEnglishClick();
    Options options(file);
    AddInputChooser(form, options);
    EXPECT_EQ(driver.choices.back(), "alsa_input.pci");
    EXPECT_EQ(Texts(*Menu(form)),
              QStringList({"The system's default input", "USB Microphone", "Built-in Audio*"}));

    // Gone from the server, it stays listed and chosen, as absent; the default undoes it.
    driver.sources.pop_back();
    // With its description no longer listed, the chosen input is shown by the stored name.
    QMenu* menu = Menu(form);
    EXPECT_EQ(Texts(*menu), QStringList({"The system's default input", "USB Microphone",
                                         "alsa_input.pci (absent)*"}));
    menu->actions()[0]->trigger();
    EXPECT_EQ(driver.choices.back(), "");
    // The newline in the search matters: without it, a line still naming an input would match too.
    EXPECT_NE(TempDir::Read(file).find("inputSource=\n"), std::string::npos) << TempDir::Read(file);
}

// The list says which input the system uses now and which cannot hear the second switch.
TEST_F(InputChooser, MarksTheSystemsDefaultAndOneChannelInputs) {
    // One channel earns the first input its note, and the final true marks the second as the
    // system's current default. The check stays on item 0, since nothing has been chosen.
    driver.sources = {{"alsa_input.usb", "USB Mono", 1, false},
                      {"alsa_input.pci", "Built-in Audio", 2, true}};
    TFormPrincipal form(input);
    form.MenuCastellanoClick();
    Options options(file);
    AddInputChooser(form, options);
    EXPECT_EQ(Texts(*Menu(form)),
              QStringList({QStringLiteral("La entrada predeterminada del sistema*"),
                           QString::fromUtf8("USB Mono \u2014 un solo canal"),
                           QStringLiteral("Built-in Audio (por defecto)")}));
}

// A server slow to list: the submenu opens at once with what was listed last, and fills
// in when the server answers.
TEST_F(InputChooser, ASlowListingShowsTheLastListUntilItAnswers) {
    // Set before the chooser is added, so that a listing asked for from then on is held back.
    driver.later = true;
    TFormPrincipal form(input);
    form.MenuEnglishClick();
    Options options(file);
    AddInputChooser(form, options);
    QMenu* menu = Menu(form);
    EXPECT_EQ(Texts(*menu), QStringList({"The system's default input*"}));
    driver.Answer();
    EXPECT_EQ(Texts(*menu),
              QStringList({"The system's default input*", "USB Microphone", "Built-in Audio"}));

    driver.sources.pop_back();
    Menu(form);
    EXPECT_EQ(Texts(*menu).size(), 3) << "the last list, until the server answers";
    driver.Answer();
    EXPECT_EQ(Texts(*menu), QStringList({"The system's default input*", "USB Microphone"}));
}

TEST_F(InputChooser, AChoiceWhileListeningMovesListeningAtOnce) {
    TFormPrincipal form(input);
    form.MenuCatalaClick();
    Options options(file);
    AddInputChooser(form, options);
    form.MenuEjecutarClick();
    ASSERT_TRUE(form.Running());
    // Forgets the opening made by the start above, so the 1 expected below is the reopening alone.
    driver.opens = 0;
    Menu(form)->actions()[1]->trigger();
    EXPECT_EQ(driver.choices.back(), "alsa_input.usb");
    EXPECT_EQ(driver.opens, 1) << "stopped, then run again on the chosen source";
    EXPECT_TRUE(form.Running());
}

} // namespace
