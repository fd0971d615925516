// LoadSettings and SaveSettings against the real main window (offscreen).
#include "FakeSyntheticInput.h"
#include "Settings.h"
#include "TempDir.h"
#include "UnitEntradaDeSo.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::literals;
using A = ChannelAction;

enum class Language { Catala, Castella, English };

// What the main window holds of the settings.
struct State {
    // The initial values are those of a window without stored settings, so a test names just the
    // fields that differ, and State{} stands for the defaults.
    A left = A::ClickNormal;
    std::string leftText;
    A right = A::ClickNormal;
    std::string rightText;
    Language language = Language::Catala;
    bool swap = false;
    bool minimise = false;
    // Compares member by member, so a field added here is compared at once; the printing operator
    // below has to be extended by hand.
    bool operator==(const State&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints both states when a comparison
// fails. The enums are shown as their integer values.
std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "{left " << static_cast<int>(s.left) << " '" << s.leftText << "', right "
               << static_cast<int>(s.right) << " '" << s.rightText << "', language "
               << static_cast<int>(s.language) << ", swap " << s.swap << ", minimise "
               << s.minimise << "}";
}

// ActionOf asks for the button of each entry, and the restart test builds its cases from the same
// list. A checked button whose action is absent here would count as no button checked.
constexpr std::array<A, 7> Actions = {A::ClickNormal,     A::Return,        A::Space, A::Tab,
                                      A::HorizontalArrow, A::VerticalArrow, A::Character};

class SettingsTest : public ::testing::Test {
protected:
    // A main window as start-up leaves it before the settings: created, Catalan applied.
    std::unique_ptr<TFormPrincipal> NewForm() {
        // The form is given the fixture's input, which outlives the forms that a test body holds
        // in local variables.
        auto form = std::make_unique<TFormPrincipal>(input);
        form->MenuCatalaClick();
        return form;
    }
    std::unique_ptr<TFormPrincipal> Loaded(const std::optional<std::string>& content) {
        // Cases of one test share this path, so whatever the previous case left is removed first.
        // Without content the path stays empty, which is how a missing file is set up; remove_all
        // does not mind if nothing is there.
        std::filesystem::remove_all(file);
        if (content)
            TempDir::Write(file, *content);
        auto form = NewForm();
        LoadSettings(*form, file);
        return form;
    }

    // The one checked action of a side; fails the test when not exactly one is checked.
    static A ActionOf(const TFormPrincipal& form, ChannelSide side) {
        // Collects all the checked buttons instead of stopping at the first, so that two checked
        // at once are noticed too.
        std::vector<A> checked;
        for (const A action : Actions) {
            if (form.RadioButtonFor(side, action)->isChecked())
                checked.push_back(action);
        }
        EXPECT_EQ(checked.size(), 1u);
        // The check above does not stop the function, so an empty list still needs a value to
        // return.
        return checked.empty() ? A::ClickNormal : checked.front();
    }
    static State StateOf(const TFormPrincipal& form) {
        State s;
        s.left = ActionOf(form, ChannelSide::Left);
        s.leftText = form.EditEsquerraCaracter->text().toStdString();
        s.right = ActionOf(form, ChannelSide::Right);
        s.rightText = form.EditDretaCaracter->text().toStdString();
        // Each bool adds 0 or 1, so the sum is the number of ticked languages. The check matters
        // because the selection below falls back to Catala: with no tick at all it would otherwise
        // pass for a valid Catalan state.
        const int ticked = form.MenuCatala->isChecked() + form.MenuCastellano->isChecked() +
                           form.MenuEnglish->isChecked();
        EXPECT_EQ(ticked, 1);
        s.language = form.MenuEnglish->isChecked()      ? Language::English
                     : form.MenuCastellano->isChecked() ? Language::Castella
                                                        : Language::Catala;
        s.swap = form.MenuIntercanviarclicks->isChecked();
        s.minimise = form.MenuAlActivarMinimitzar->isChecked();
        return s;
    }
    // The Exit item's caption in a language: the texts, not only the tick, must follow.
    QString ExitCaption(Language language) {
        // A fresh window switched through its own menu handlers gives a caption that does not
        // depend on LoadSettings. Catala needs no branch, since NewForm has already applied it.
        auto form = NewForm();
        if (language == Language::Castella)
            form->MenuCastellanoClick();
        else if (language == Language::English)
            form->MenuEnglishClick();
        return form->MenuExit->text();
    }

    FakeSyntheticInput input;
    TempDir dir;
    // Initialised from dir, so it has to be declared after it.
    std::filesystem::path file = dir.path / "QuilmaroPelcadi.ini";
};

// The caller ends each line with its own newline; nothing is added after the last one.
std::string Section(const std::string& lines) { return "[QuilmaroPelcadi]\n" + lines; }

State Channels(A left, std::string leftText, A right, std::string rightText) {
    // Language and both options keep their defaults, and a test sets them afterwards if it needs
    // others.
    return {left, std::move(leftText), right, std::move(rightText)};
}

TEST_F(SettingsTest, FileContentsBecomeControlStates) {
    State english;
    english.language = Language::English;
    State castella;
    castella.language = Language::Castella;
    State bothOptions;
    bothOptions.swap = bothOptions.minimise = true;
    State englishTab = Channels(A::Tab, "", A::Character, "x");
    englishTab.language = Language::English;
    const State defaults;

    struct Case {
        const char* name;
        std::optional<std::string> content;
        State expected;
    };
    // The six code pairs run in opposite directions, 0 with 5 up to 5 with 0, so that each code is
    // tried on both sides. The option value must be exactly SI and the language names match by
    // exact case, while section and key names match in any case. Of 150 characters in the file,
    // the field holds the first 99.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, defaults},
        {"no section", "CLIC ESQUERRA=3\nLlengua=English\n", defaults},
        {"codes 0 and 5", Section("CLIC ESQUERRA=0\nCLIC DRET=5\n"),
         Channels(A::ClickNormal, "", A::VerticalArrow, "")},
        {"codes 1 and 4", Section("CLIC ESQUERRA=1\nCLIC DRET=4\n"),
         Channels(A::Return, "", A::HorizontalArrow, "")},
        {"codes 2 and 3", Section("CLIC ESQUERRA=2\nCLIC DRET=3\n"),
         Channels(A::Space, "", A::Tab, "")},
        {"codes 3 and 2", Section("CLIC ESQUERRA=3\nCLIC DRET=2\n"),
         Channels(A::Tab, "", A::Space, "")},
        {"codes 4 and 1", Section("CLIC ESQUERRA=4\nCLIC DRET=1\n"),
         Channels(A::HorizontalArrow, "", A::Return, "")},
        {"codes 5 and 0", Section("CLIC ESQUERRA=5\nCLIC DRET=0\n"),
         Channels(A::VerticalArrow, "", A::ClickNormal, "")},
        {"characters", Section("CLIC ESQUERRA=a\nCLIC DRET=\xC3\xA0\n"),
         Channels(A::Character, "a", A::Character, "\xC3\xA0")},
        {"Windows-1252 character", Section("CLIC DRET=\xE0\n"),
         Channels(A::ClickNormal, "", A::Character, "\xC3\xA0")},
        {"several characters stay whole", Section("CLIC ESQUERRA=abc\nCLIC DRET=01\n"),
         Channels(A::Character, "abc", A::Character, "01")},
        {"no code beyond 5", Section("CLIC ESQUERRA=6\nCLIC DRET=10\n"),
         Channels(A::Character, "6", A::Character, "10")},
        {"empty value", Section("CLIC ESQUERRA=\nCLIC DRET=\n"),
         Channels(A::Character, "", A::Character, "")},
        {"quoted digits are characters", Section("CLIC ESQUERRA=\"0\"\nCLIC DRET=\"3\"\n"),
         Channels(A::Character, "0", A::Character, "3")},
        {"quoted blank", Section("CLIC ESQUERRA=\" \"\nCLIC DRET=\" 1\"\n"),
         Channels(A::Character, " ", A::Character, " 1")},
        {"99 characters seen", Section("CLIC DRET=" + std::string(150, 'x') + "\n"),
         Channels(A::ClickNormal, "", A::Character, std::string(99, 'x'))},
        {"Castella", Section("Llengua=Castella\n"), castella},
        {"English", Section("Llengua=English\n"), english},
        {"Catala", Section("Llengua=Catala\n"), defaults},
        {"unknown languages", Section("Llengua=castella\n"), defaults},
        {"Castellano is not a language", Section("Llengua=Castellano\n"), defaults},
        {"ENGLISH", Section("Llengua=ENGLISH\n"), defaults},
        {"language after the channels", Section("Llengua=English\nCLIC DRET=x\nCLIC ESQUERRA=3\n"),
         englishTab},
        {"both options", Section("Intercanviar clicks=SI\nMinimitzar al activar=SI\n"),
         bothOptions},
        {"NO", Section("Intercanviar clicks=NO\nMinimitzar al activar=NO\n"), defaults},
        {"near misses of SI",
         Section("Intercanviar clicks=si\nMinimitzar al activar=Si\n"), defaults},
        {"Yes is not SI", Section("Intercanviar clicks=Yes\nMinimitzar al activar=S\n"), defaults},
        {"quoted blank before SI", Section("Intercanviar clicks=\" SI\"\n"), defaults},
        // Blanks around a value are the file's layout, not part of it.
        {"blanks around SI", Section("Intercanviar clicks= SI\nMinimitzar al activar=SI \n"),
         bothOptions},
        {"names without regard to case", "[quilmaropelcadi]\nclic dret=2\nllengua=English\n",
         [] {
             State s = Channels(A::ClickNormal, "", A::Space, "");
             s.language = Language::English;
             return s;
         }()},
        // Not at the start: there FF FE would mark the file as UTF-16.
        {"junk around good lines",
         "\x01\xFF\xFE\0garbage\n[QuilmaroPelcadi]\r\n\0\0\nCLIC ESQUERRA\n=\n]]\nCLIC DRET=2\r\n"s
         "Llengua=English"s,
         [] {
             // The content has zero bytes, so its literals carry the s suffix; as a plain C string
             // it would end at the first one. CLIC ESQUERRA stands there without an equals sign
             // and sets nothing, so the left side stays at ClickNormal. The last line counts
             // although no newline follows it.
             State s = Channels(A::ClickNormal, "", A::Space, "");
             s.language = Language::English;
             return s;
         }()},
    };
    for (const Case& c : cases) {
        const auto form = Loaded(c.content);
        EXPECT_EQ(StateOf(*form), c.expected) << c.name;
        // Catches a load that moves the tick in the language menu but leaves the captions in the
        // former language.
        EXPECT_EQ(form->MenuExit->text(), ExitCaption(c.expected.language)) << c.name;
    }
}

TEST_F(SettingsTest, ADirectoryInThePlaceOfTheFileGivesTheDefaults) {
    // The path exists but cannot be read as a file, which must end in the same state as no file at
    // all.
    std::filesystem::create_directory(file);
    auto form = NewForm();
    LoadSettings(*form, file);
    EXPECT_EQ(StateOf(*form), State{});
}

TEST_F(SettingsTest, AFirstRunWritesTheDefaultsInWriteOrder) {
    const auto form = Loaded(std::nullopt);
    ASSERT_TRUE(SaveSettings(*form, file));
    // Comparing the whole content fixes the order of the keys as well as their values.
    EXPECT_EQ(TempDir::Read(file),
              "[QuilmaroPelcadi]\nLlengua=Catala\nIntercanviar clicks=NO\n"
              "Minimitzar al activar=NO\nCLIC ESQUERRA=0\nCLIC DRET=0\n");
}

TEST_F(SettingsTest, SavingCreatesTheDirectoryAndKeepsForeignContent) {
    const auto form = Loaded(std::nullopt);
    form->MenuEnglishClick();
    // The parent directory does not exist yet, so saving has to create it before the file.
    const std::filesystem::path nested = dir.path / "new" / "QuilmaroPelcadi.ini";
    ASSERT_TRUE(SaveSettings(*form, nested));
    EXPECT_NE(TempDir::Read(nested).find("Llengua=English\n"), std::string::npos);

    // The form is still set to English. Its language replaces Castella in place, the missing keys
    // are appended to the section in write order, and Extra stays. The CLIC DRET of the other
    // section must not be mistaken for ours, so keep survives and a separate CLIC DRET=0 is added.
    TempDir::Write(file, "# mine\n[Other]\nCLIC DRET=keep\n[QuilmaroPelcadi]\nExtra=1\n"
                         "Llengua=Castella\n");
    ASSERT_TRUE(SaveSettings(*form, file));
    EXPECT_EQ(TempDir::Read(file),
              "# mine\n[Other]\nCLIC DRET=keep\n[QuilmaroPelcadi]\nExtra=1\nLlengua=English\n"
              "Intercanviar clicks=NO\nMinimitzar al activar=NO\nCLIC ESQUERRA=0\n"
              "CLIC DRET=0\n");
}

// Every choice of each side comes back at the next start.
TEST_F(SettingsTest, EveryChoiceSurvivesARestart) {
    struct Case {
        A action;
        std::string text;     // typed in the field (kept only for Character)
        State expected;       // of the channel, on both sides in turn
    };
    std::vector<Case> cases;
    for (const A action : Actions) {
        // These actions are saved as a bare code, so the q left in the field must be gone after
        // the restart. The two exceptions get their own cases below.
        if (action != A::Character && action != A::ClickNormal)
            cases.push_back({action, "q", Channels(action, "", action, "")});
    }
    cases.push_back({A::ClickNormal, "", {}});
    // The digits 0 to 5, the blank and the quote would be misread or lost without care in writing;
    // the equals sign, bracket and semicolon have a meaning in the file format but must come back
    // as plain text.
    for (const std::string text : {"a", "0", "1", "2", "3", "4", "5", " ", "\"", "\xC3\xA0",
                                   "=", "[", ";"})
        cases.push_back({A::Character, text, Channels(A::Character, text, A::Character, text)});
    cases.push_back({A::Character, "", {}}); // an empty field comes back as ClickNormal

    for (const ChannelSide side : {ChannelSide::Left, ChannelSide::Right}) {
        for (const Case& c : cases) {
            // Starts without a file, so nothing saved by the previous case can show up in this
            // one.
            auto before = Loaded(std::nullopt);
            before->CharacterEditFor(side)->setText(QString::fromStdString(c.text));
            before->RadioButtonFor(side, c.action)->setChecked(true);
            ASSERT_TRUE(SaveSettings(*before, file));

            // NewForm and not Loaded, which would delete the file that has just been saved.
            auto after = NewForm();
            LoadSettings(*after, file);
            // The expected state of a case fills both sides, so just the side under test is
            // copied. The other one stays at the defaults, which shows a choice that leaks across.
            State expected;
            if (side == ChannelSide::Left)
                expected.left = c.expected.left, expected.leftText = c.expected.leftText;
            else
                expected.right = c.expected.right, expected.rightText = c.expected.rightText;
            EXPECT_EQ(StateOf(*after), expected) << "'" << c.text << "'\n" << TempDir::Read(file);
        }
    }
}

TEST_F(SettingsTest, LoadedTextsAndOptionsAreWrittenBackUnchanged) {
    // The keys stand in write order and the values in the form the program writes, as a
    // byte-for-byte comparison requires. The right text needs its quotes because it begins with a
    // blank.
    const std::string saved =
        Section("Llengua=English\nIntercanviar clicks=SI\nMinimitzar al activar=SI\n"
                "CLIC ESQUERRA=abc\nCLIC DRET=\" x\"\n");
    // The second content has 99 characters on the left, exactly what the field can hold, so
    // nothing is cut. Its right value of three quotes is a single quote character inside a quoted
    // value.
    const std::vector<std::string> contents = {
        saved,
        Section("Llengua=Castella\nIntercanviar clicks=NO\nMinimitzar al activar=SI\n"
                "CLIC ESQUERRA=" + std::string(99, 'z') + "\nCLIC DRET=\"\"\"\n"),
    };
    for (const std::string& content : contents) {
        const auto form = Loaded(content);
        // Saves over the file that Loaded has just written, so equal content means that loading
        // and saving together changed nothing.
        ASSERT_TRUE(SaveSettings(*form, file));
        EXPECT_EQ(TempDir::Read(file), content);
    }
    // An empty value loads as an empty Character field, which is written as "0".
    const auto form = Loaded(Section("CLIC ESQUERRA=\n"));
    ASSERT_TRUE(SaveSettings(*form, file));
    // Character with an empty field is therefore not kept: the next load finds code 0 and gives
    // ClickNormal.
    EXPECT_NE(TempDir::Read(file).find("CLIC ESQUERRA=0\n"), std::string::npos);
}

} // namespace
