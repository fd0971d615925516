#include "WindowsTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>

#include <functional>

namespace {

enum Lang { Catala, Castellano, English };

// The interface texts as the user sees them, one column per language.
struct TextRow {
    const char* what;
    std::function<QString(const TFormPrincipal&)> read;
    const char* texts[3];
};

QString Text(const QAction* action) { return action->text(); }

const std::vector<TextRow>& Table() {
    static const std::vector<TextRow> rows = {
        {"RunCaption", [](auto& w) { return w.RunCaption; }, {"&Activar", "&Activar", "&Run"}},
        {"StopCaption", [](auto& w) { return w.StopCaption; },
         {"Des&activar", "Des&activar", "&Stop"}},
        {"MenuEjecutar", [](auto& w) { return Text(w.MenuEjecutar); },
         {"&Activar", "Activar", "Run"}},
        {"MenuOptions", [](auto& w) { return Text(w.MenuOptions); },
         {"Opcions", "Opciones", "Options"}},
        {"MenuLanguage", [](auto& w) { return Text(w.MenuLanguage); },
         {"Llengua", "Lengua", "Language"}},
        {"MenuIntercanviarclicks", [](auto& w) { return Text(w.MenuIntercanviarclicks); },
         {"Intercanviar clicks", "Intercambiar clicks", "Interchange clicks"}},
        {"MenuAlActivarMinimitzar", [](auto& w) { return Text(w.MenuAlActivarMinimitzar); },
         {"A l'activar minimitzar", "Al activar minimizar", "Minimize on activate"}},
        {"MenuOsciloscopi", [](auto& w) { return Text(w.MenuOsciloscopi); },
         {"Veure Oscil.loscopi", "Ver Osciloscopio", "See oscilloscope"}},
        {"MenuExit", [](auto& w) { return Text(w.MenuExit); }, {"&Sortir", "Salir", "Exit"}},
        // The About entry shows its right-end text.
        {"MenuAbout", [](auto& w) { return Text(w.MenuAbout); },
         {"Parlant de...", "Acerca de...", "About..."}},
        {"LabelCanalEsquerra", [](auto& w) { return w.LabelCanalEsquerra->text(); },
         {"CANAL SUPERIOR", "CANAL SUPERIOR", "TOP CHANNEL"}},
        {"LabelCanalDret", [](auto& w) { return w.LabelCanalDret->text(); },
         {"CANAL INFERIOR", "CANAL INFERIOR", "DOWN CHANNEL"}},
        {"RadioButtonEsquerraClicNormal",
         [](auto& w) { return w.RadioButtonEsquerraClicNormal->text(); },
         {"Clic Esquerra", "Clic Izquierdo", "Left Click"}},
        {"RadioButtonDretaClicNormal", [](auto& w) { return w.RadioButtonDretaClicNormal->text(); },
         {"Clic Dret", "Clic Derecho", "Right Click"}},
        {"RadioButtonEsquerraReturn", [](auto& w) { return w.RadioButtonEsquerraReturn->text(); },
         {"RETURN", "RETURN", "RETURN"}},
        {"RadioButtonDretaReturn", [](auto& w) { return w.RadioButtonDretaReturn->text(); },
         {"RETURN", "RETURN", "RETURN"}},
        {"RadioButtonEsquerraEspai", [](auto& w) { return w.RadioButtonEsquerraEspai->text(); },
         {"Espai", "Espacio", "Space"}},
        {"RadioButtonDretaEspai", [](auto& w) { return w.RadioButtonDretaEspai->text(); },
         {"Espai", "Espacio", "Space"}},
        {"RadioButtonEsquerraTab", [](auto& w) { return w.RadioButtonEsquerraTab->text(); },
         {"Tab", "Tab", "Tab"}},
        {"RadioButtonDretaTab", [](auto& w) { return w.RadioButtonDretaTab->text(); },
         {"Tab", "Tab", "Tab"}},
        {"RadioButtonEsquerraCursorEsquerra",
         [](auto& w) { return w.RadioButtonEsquerraCursorEsquerra->text(); },
         {"Cursor Esquerra", "Cursor Izquierdo", "Left Cursor"}},
        {"RadioButtonDretaCursorDret", [](auto& w) { return w.RadioButtonDretaCursorDret->text(); },
         {"Cursor Dret", "Cursor Derecho", "Right Cursor"}},
        {"RadioButtonEsquerraCursorAmunt",
         [](auto& w) { return w.RadioButtonEsquerraCursorAmunt->text(); },
         {"Cursor Amunt", "Cursor Arriba", "Up Cursor"}},
        {"RadioButtonDretaCursorAvall",
         [](auto& w) { return w.RadioButtonDretaCursorAvall->text(); },
         {"Cursor Avall", "Cursor Abajo", "Down Cursor"}},
        {"RadioButtonEsquerraCaracter",
         [](auto& w) { return w.RadioButtonEsquerraCaracter->text(); },
         {"Caràcter", "Carácter", "Character"}},
        {"RadioButtonDretaCaracter", [](auto& w) { return w.RadioButtonDretaCaracter->text(); },
         {"Caràcter", "Carácter", "Character"}},
        // Never translated.
        {"MenuCatala", [](auto& w) { return Text(w.MenuCatala); }, {"Català", "Català", "Català"}},
        {"MenuCastellano", [](auto& w) { return Text(w.MenuCastellano); },
         {"Castellano", "Castellano", "Castellano"}},
        {"MenuEnglish", [](auto& w) { return Text(w.MenuEnglish); },
         {"English", "English", "English"}},
    };
    return rows;
}

class Languages : public MainWindowFixture {
protected:
    void Apply(Lang language) {
        switch (language) {
        case Catala: window->MenuCatalaClick(); break;
        case Castellano: window->MenuCastellanoClick(); break;
        case English: window->MenuEnglishClick(); break;
        }
    }
    QAction* Item(Lang language) const {
        QAction* items[] = {window->MenuCatala, window->MenuCastellano, window->MenuEnglish};
        return items[language];
    }
};

} // namespace

TEST_F(Languages, EveryTextOfEachLanguageAndOneCheckMark) {
    window->show();
    // From every language to every other one, so no text is left over from before.
    for (Lang from : {Catala, Castellano, English}) {
        for (Lang to : {Catala, Castellano, English}) {
            Apply(from);
            Apply(to);
            for (const TextRow& row : Table())
                EXPECT_EQ(row.read(*window).toStdString(), row.texts[to])
                    << row.what << " after " << from << " -> " << to;
            for (Lang item : {Catala, Castellano, English})
                EXPECT_EQ(Item(item)->isChecked(), item == to);

            // The About entry stands at the right end of the bar.
            const QRect about = window->MainMenu->actionGeometry(window->MenuAbout);
            const QRect exit = window->MainMenu->actionGeometry(window->MenuExit);
            EXPECT_GT(about.left(), exit.right());
            EXPECT_GE(about.right(), window->MainMenu->width() - 12);
        }
    }
}

TEST_F(Languages, ChoosingTheItemFromTheMenuAppliesIt) {
    window->MenuCastellano->trigger();
    EXPECT_EQ(window->MenuOptions->text(), "Opciones");
    EXPECT_TRUE(window->MenuCastellano->isChecked());
    EXPECT_FALSE(window->MenuCatala->isChecked());
    window->MenuEnglish->trigger();
    EXPECT_EQ(window->MenuExit->text(), "Exit");
}

TEST_F(Languages, RunItemAcrossRunStopAndSwitches) {
    struct Step {
        std::function<void()> act;
        const char* runItem;
    };
    const Step steps[] = {
        {[this] { Apply(English); }, "Run"},
        {[this] { window->MenuEjecutarClick(); }, "&Stop"},
        {[this] { Apply(Castellano); }, "Des&activar"},
        {[this] { window->MenuEjecutarClick(); }, "&Activar"},
        {[this] { Apply(Castellano); }, "Activar"},   // the mnemonic is lost
        {[this] { Apply(English); }, "Run"},
        {[this] { window->MenuEjecutarClick(); }, "&Stop"},
        {[this] { window->MenuEjecutarClick(); }, "&Run"},
        {[this] { Apply(Catala); }, "&Activar"},
    };
    int i = 0;
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(window->MenuEjecutar->text().toStdString(), step.runItem) << "step " << i++;
    }
}

TEST_F(Languages, SwitchingWhileRunningKeepsControlsLockedAndCaptureGoing) {
    window->MenuEjecutarClick();
    Apply(English);
    EXPECT_TRUE(window->Running());
    EXPECT_FALSE(window->RadioButtonDretaTab->isEnabled());
    EXPECT_EQ(Count("reset"), 0);
}

TEST_F(Languages, SelectionsEditsMarksAndTitleAreUntouched) {
    window->RadioButtonEsquerraCursorAmunt->setChecked(true);
    window->RadioButtonDretaCaracter->setChecked(true);
    window->EditEsquerraCaracter->setText("a");
    window->EditDretaCaracter->setText(QString::fromUtf8("ç"));
    window->MenuIntercanviarclicks->setChecked(true);
    window->setWindowTitle("12 - 0");
    for (Lang language : {Castellano, English, Catala}) {
        Apply(language);
        EXPECT_TRUE(window->RadioButtonEsquerraCursorAmunt->isChecked());
        EXPECT_TRUE(window->RadioButtonDretaCaracter->isChecked());
        EXPECT_EQ(window->EditEsquerraCaracter->text(), "a");
        EXPECT_EQ(window->EditDretaCaracter->text(), QString::fromUtf8("ç"));
        EXPECT_TRUE(window->MenuIntercanviarclicks->isChecked());
        EXPECT_FALSE(window->MenuAlActivarMinimitzar->isChecked());
        EXPECT_EQ(window->windowTitle(), "12 - 0");
    }
}

TEST_F(Languages, OptionsSeparatorIsDrawnAsALineInEveryLanguage) {
    QMenu* options = window->MenuOptions->menu();
    ASSERT_NE(options, nullptr);
    for (Lang language : {Catala, Castellano, English}) {
        Apply(language);
        options->adjustSize();
        // A separator with a caption is laid out (and painted) as a captioned row.
        const int separator = options->actionGeometry(window->N1).height();
        const int item = options->actionGeometry(window->MenuOsciloscopi).height();
        EXPECT_LT(separator, item / 2) << "language " << language;
        EXPECT_TRUE(window->N1->text().isEmpty()) << "language " << language;
    }
}
