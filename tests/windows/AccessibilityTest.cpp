#include "WindowsTestSupport.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

struct Item {
    QString name;
    QAccessible::Role role;
    QAccessible::State state;
};

// The children of a widget as Qt's accessibility exposes them to screen readers.
std::vector<Item> Children(QObject* object) {
    std::vector<Item> items;
    QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(object);
    if (!parent)
        return items;
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        if (child && child->role() != QAccessible::Separator)
            items.push_back({child->text(QAccessible::Name), child->role(), child->state()});
    }
    return items;
}

QStringList Names(const std::vector<Item>& items) {
    QStringList names;
    for (const Item& item : items)
        names << item.name;
    return names;
}

} // namespace

using Accessibility = MainWindowFixture;

TEST_F(Accessibility, MenuEntriesIncludingAboutAreListedWithTheirCaptions) {
    window->show();
    const auto bar = Children(window->MainMenu);
    EXPECT_EQ(Names(bar), QStringList({"Activar", "Opcions", "Sortir", "Parlant de..."}));
    for (const Item& item : bar)
        EXPECT_EQ(item.role, QAccessible::MenuItem) << item.name.toStdString();

    const auto options = Children(window->MenuOptions->menu());
    EXPECT_EQ(Names(options), QStringList({"Llengua", "Intercanviar clicks",
                                           "A l'activar minimitzar", "Veure Oscil.loscopi"}));
    window->MenuIntercanviarclicksClick();
    const auto checked = Children(window->MenuOptions->menu());
    EXPECT_TRUE(checked[1].state.checkable);
    EXPECT_TRUE(checked[1].state.checked);
    EXPECT_FALSE(checked[2].state.checked);

    const auto languages = Children(window->MenuLanguage->menu());
    ASSERT_EQ(Names(languages), QStringList({QString::fromUtf8("Català"), "Castellano", "English"}));
    EXPECT_TRUE(languages[0].state.checked);
    EXPECT_FALSE(languages[2].state.checked);

    window->MenuEnglishClick();
    EXPECT_EQ(Names(Children(window->MainMenu)), QStringList({"Run", "Options", "Exit", "About..."}));
}

TEST_F(Accessibility, ControlsHaveNamesRolesAndStates) {
    window->show();
    window->RadioButtonDretaTab->setChecked(true);
    auto* left = QAccessible::queryAccessibleInterface(window->RadioButtonEsquerraClicNormal);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->role(), QAccessible::RadioButton);
    EXPECT_EQ(left->text(QAccessible::Name), "Clic Esquerra");
    EXPECT_TRUE(left->state().checked);
    auto* tab = QAccessible::queryAccessibleInterface(window->RadioButtonDretaTab);
    EXPECT_TRUE(tab->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(window->RadioButtonDretaClicNormal)
                     ->state().checked);

    auto* edit = QAccessible::queryAccessibleInterface(window->EditEsquerraCaracter);
    EXPECT_EQ(edit->role(), QAccessible::EditableText);
    EXPECT_EQ(edit->text(QAccessible::Name), QString::fromUtf8("Caràcter"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window->LabelCanalDret)->text(QAccessible::Name),
              "CANAL INFERIOR");

    window->MenuEjecutarClick();
    ASSERT_TRUE(window->Running());
    for (QWidget* control : window->ChannelControls())
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(control)->state().disabled)
            << control->objectName().toStdString();
    const auto bar = Children(window->MainMenu);
    EXPECT_EQ(bar[0].name, "Desactivar");
    for (const Item& item : bar)
        EXPECT_FALSE(item.state.disabled) << item.name.toStdString();
}
