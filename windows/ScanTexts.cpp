/*
 * Turns the scanner's rows and items into the texts that the panel shows and screen readers say.
 * Labels and full names take one path, ItemText and then ActionText, with a flag that picks the
 * short or the long form. Short forms come from the tables here, and the long ones of most plain
 * actions from DescribeAction, so they match the Switches window. Nothing is kept between calls:
 * the result depends only on the item and the language.
 */
#include "ScanTexts.h"

#include "SwitchesWindow.h"

#include <QKeySequence>
#include <QStringList>
#include <array>
#include <utility>

namespace {

// Looked up by kind, so the order of the table does not matter. A kind without an entry is no
// error: ActionText then shows the action's name from the options.
struct KindText {
    ActionKind kind;
    LocalText label; // on the cell; the full name is the Switches window's (DescribeAction)
};

// Arrows show as arrows, which read at a glance in every language; their names say them.
constexpr std::array<KindText, 25> ActionLabels{{
    {ActionKind::LeftClick, {"Clic", "Clic", "Click"}},
    {ActionKind::RightClick, {"Clic dret", "Clic derecho", "Right click"}},
    {ActionKind::MiddleClick, {"Clic del mig", "Clic central", "Middle click"}},
    {ActionKind::DoubleClick, {"Doble clic", "Doble clic", "Double click"}},
    {ActionKind::DragLock, {"Arrossegar", "Arrastrar", "Drag"}},
    {ActionKind::ScrollUp, {"Roda \u2191", "Rueda \u2191", "Scroll \u2191"}},
    {ActionKind::ScrollDown, {"Roda \u2193", "Rueda \u2193", "Scroll \u2193"}},
    {ActionKind::Return, {"Retorn", "Intro", "Return"}},
    {ActionKind::Space, {"Espai", "Espacio", "Space"}},
    {ActionKind::Tab, {"Tab", "Tab", "Tab"}},
    {ActionKind::ShiftTab, {"Maj+Tab", "Mayús+Tab", "Shift+Tab"}},
    {ActionKind::Escape, {"Esc", "Esc", "Esc"}},
    {ActionKind::Backspace, {"\u232b", "\u232b", "\u232b"}},
    {ActionKind::Delete, {"Supr", "Supr", "Delete"}},
    {ActionKind::Up, {"\u2191", "\u2191", "\u2191"}},
    {ActionKind::Down, {"\u2193", "\u2193", "\u2193"}},
    {ActionKind::Left, {"\u2190", "\u2190", "\u2190"}},
    {ActionKind::Right, {"\u2192", "\u2192", "\u2192"}},
    {ActionKind::PageUp, {"Re Pàg", "Re Pág", "Page \u2191"}},
    {ActionKind::PageDown, {"Av Pàg", "Av Pág", "Page \u2193"}},
    {ActionKind::Home, {"Inici", "Inicio", "Home"}},
    {ActionKind::End, {"Fi", "Fin", "End"}},
    {ActionKind::Glide, {"Lliscar", "Deslizar", "Glide"}},
    {ActionKind::Pause, {"Pausa", "Pausa", "Pause"}},
    {ActionKind::None, {"\u2014", "\u2014", "\u2014"}},
}};

// Serves as both the label and the full name.
constexpr LocalText BackText{"Enrere", "Atrás", "Back"};
constexpr LocalText ShiftLabel{"\u21e7 Maj", "\u21e7 Mayús", "\u21e7 Shift"};
constexpr LocalText ShiftName{"Majúscula: la lletra següent en majúscula",
                              "Mayúscula: la letra siguiente en mayúscula",
                              "Capital: the next letter as a capital"};
constexpr LocalText PauseName{"Pausa: un interruptor premut 2 segons continua",
                              "Pausa: un pulsador pulsado 2 segundos sigue",
                              "Pause: a switch held 2 seconds resumes"};
constexpr LocalText StopScanningLabel{"Deixar d'escombrar", "Dejar el barrido", "Stop scanning"};
constexpr LocalText StopScanningName{"Deixar d'escombrar fins a tornar a activar",
                                     "Dejar el barrido hasta volver a activar",
                                     "Stop scanning until the next Run"};
// Stands in for any blank character, which would otherwise leave an empty cell and a name with
// nothing to say.
constexpr LocalText SpaceCharacter{"espai", "espacio", "space"};
constexpr LocalText SuperLabel{"Súper", "Súper", "Super"};
constexpr LocalText SuperName{"Tecla Súper: les aplicacions", "Tecla Súper: las aplicaciones",
                              "Super key: the applications"};

constexpr std::array<std::pair<ScanRowKind, LocalText>, 7> RowTexts{{
    {ScanRowKind::Letters, {"Lletres", "Letras", "Letters"}},
    {ScanRowKind::Digits, {"Xifres i signes", "Números y signos", "Digits and signs"}},
    {ScanRowKind::Keys, {"Tecles", "Teclas", "Keys"}},
    {ScanRowKind::Navigation, {"Navegar", "Navegar", "Navigate"}},
    {ScanRowKind::Pointer, {"Ratolí", "Ratón", "Mouse"}},
    {ScanRowKind::Combinations, {"Dreceres", "Atajos", "Shortcuts"}},
    {ScanRowKind::Program, {"Programa", "Programa", "Program"}},
}};

// Null for a kind that is not in the table. ItemText uses the Pause entry without checking, so
// that entry must stay.
const LocalText* LabelOf(ActionKind kind) {
    for (const KindText& texts : ActionLabels)
        if (texts.kind == kind)
            return &texts.label;
    return nullptr;
}

// True for Super pressed alone; with a modifier it is an ordinary combination. ActionText asks
// this before its general case for keys, which would otherwise take it.
bool IsSuperKey(const SwitchAction& action) {
    return action.kind == ActionKind::Keys && action.keys.modifiers.empty() &&
           action.keys.key == VirtualKey::Super;
}

// fromUcs4 without a length reads up to a zero, hence the second element.
QString CharacterText(char32_t character) {
    const char32_t text[] = {character, U'\0'};
    return QString::fromUcs4(text);
}

// Turns the stored portable text into the way the platform writes shortcuts. A text that gives no
// key sequence is shown as it stands, so the cell is not left empty.
QString CombinationText(const SwitchAction& action) {
    const QKeySequence keys = QKeySequence::fromString(QString::fromStdString(action.keysText),
                                                       QKeySequence::PortableText);
    return keys.isEmpty() ? QString::fromStdString(action.keysText)
                          : keys.toString(QKeySequence::NativeText);
}

// Characters and combinations read the same in both forms; `full` matters only for the Super key
// and for the actions that have a description of their own.
QString ActionText(const SwitchAction& action, Language language, bool full) {
    if (action.kind == ActionKind::Character) {
        if (QChar::isSpace(action.character))
            return SpaceCharacter.In(language);
        return CharacterText(action.character);
    }
    if (IsSuperKey(action))
        return (full ? SuperName : SuperLabel).In(language);
    if (action.kind == ActionKind::Keys)
        return CombinationText(action);
    if (full)
        return DescribeAction(action, language);
    if (const LocalText* label = LabelOf(action.kind))
        return label->In(language);
    return QString::fromStdString(SwitchActionName(action));
}

// Each kind returns from its own case; the empty text at the end is only for a value outside them.
QString ItemText(const ScanItem& item, Language language, bool full) {
    switch (item.kind) {
    case ScanItemKind::Act: return ActionText(item.action, language, full);
    case ScanItemKind::Back: return BackText.In(language);
    case ScanItemKind::Shift: return (full ? ShiftName : ShiftLabel).In(language);
    case ScanItemKind::Pause:
        return full ? PauseName.In(language) : LabelOf(ActionKind::Pause)->In(language);
    case ScanItemKind::StopScanning:
        return (full ? StopScanningName : StopScanningLabel).In(language);
    }
    return {};
}

} // namespace

QString ScanRowKindName(ScanRowKind kind, Language language) {
    for (const auto& [rowKind, text] : RowTexts)
        if (rowKind == kind)
            return text.In(language);
    return {};
}

// A row that is the only one of its kind is named by the kind alone. Of two letter rows, one that
// starts with e, o, s, n becomes "Letters: e o s". A row number out of range gives an empty name.
QString ScanRowName(const std::vector<ScanRow>& rows, std::size_t row, Language language) {
    if (row >= rows.size())
        return {};
    QString name = ScanRowKindName(rows[row].kind, language);
    std::size_t sameKind = 0;
    // The row counts itself, so only a sum above 1 means that another row shares its kind.
    for (const ScanRow& other : rows)
        sameKind += other.kind == rows[row].kind;
    if (sameKind > 1) {
        QStringList first;
        // Three items at most, and none from Back onwards, since Back does not tell one row from
        // another. The short labels keep the spoken name short.
        for (const ScanItem& item : rows[row].items) {
            if (first.size() == 3 || item.kind == ScanItemKind::Back)
                break;
            first << ScanItemLabel(item, language);
        }
        name += QStringLiteral(": ") + first.join(QLatin1Char(' '));
    }
    return name;
}

QString ScanItemLabel(const ScanItem& item, Language language) {
    return ItemText(item, language, false);
}

QString ScanItemName(const ScanItem& item, Language language) {
    return ItemText(item, language, true);
}

// Catalan is also the answer for a value that is none of the three languages.
ScanAlphabet ScanAlphabetOf(Language language) {
    switch (language) {
    case Language::Castilian: return ScanAlphabet::Castilian;
    case Language::English: return ScanAlphabet::English;
    case Language::Catalan: break;
    }
    return ScanAlphabet::Catalan;
}
