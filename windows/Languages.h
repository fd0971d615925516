#pragma once

#include "SwitchAction.h"

#include <QString>

// The interface languages, in the order of the Language menu.
enum class Language { Catalan, Castilian, English };

// A text the program added beside the original tables, in the three languages. Each
// feature keeps its own texts next to the code that shows them.
struct LocalText {
    const char* catalan;
    const char* castilian;
    const char* english;

    QString In(Language language) const {
        switch (language) {
        case Language::Castilian:
            return QString::fromUtf8(castilian);
        case Language::English:
            return QString::fromUtf8(english);
        case Language::Catalan:
            break;
        }
        return QString::fromUtf8(catalan);
    }
};

// The main window's texts in one interface language. "&" marks a menu mnemonic.
struct LanguageTexts {
    const char* runCaption;          // RunCaption: put on the Run item by Stop
    const char* stopCaption;         // StopCaption: the Run item while listening
    const char* runItemStopped;      // the Run item as a language command leaves it
    const char* options;
    const char* language;
    const char* swapClicks;
    const char* minimiseOnRun;
    const char* showOscilloscope;
    const char* exit;
    const char* about;               // MenuAbout's caption
    const char* aboutAtRight;        // the text the About entry shows at the bar's right end
    const char* topChannel;
    const char* bottomChannel;
    const char* leftClick;
    const char* rightClick;
    const char* returnKey;
    const char* space;
    const char* tab;
    const char* leftCursor;
    const char* rightCursor;
    const char* upCursor;
    const char* downCursor;
    const char* character;
    // Said when listening cannot start because synthetic input can reach nothing.
    const char* reachNowhere;
};

// The caption of the panel button that names `kind`, a choice as PanelAction names it
// (the top panel's normal click is LeftClick, its horizontal arrow Left...); nullptr for
// an action no panel offers.
inline const char* PanelCaption(const LanguageTexts& texts, ActionKind kind) {
    switch (kind) {
    case ActionKind::LeftClick: return texts.leftClick;
    case ActionKind::RightClick: return texts.rightClick;
    case ActionKind::Return: return texts.returnKey;
    case ActionKind::Space: return texts.space;
    case ActionKind::Tab: return texts.tab;
    case ActionKind::Left: return texts.leftCursor;
    case ActionKind::Right: return texts.rightCursor;
    case ActionKind::Up: return texts.upCursor;
    case ActionKind::Down: return texts.downCursor;
    case ActionKind::Character: return texts.character;
    default: return nullptr;
    }
}

namespace Languages {

// Source files are UTF-8.
inline QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

inline constexpr LanguageTexts Catalan{
    "&Activar", "Des&activar", "&Activar", "Opcions", "Llengua", "Intercanviar clicks",
    "A l'activar minimitzar", "Veure Oscil.loscopi", "&Sortir", "&Parlant de...",
    "Parlant de...", "CANAL SUPERIOR", "CANAL INFERIOR", "Clic Esquerra", "Clic Dret",
    "RETURN", "Espai", "Tab", "Cursor Esquerra", "Cursor Dret", "Cursor Amunt",
    "Cursor Avall", "Caràcter",
    "No es pot començar a escoltar: els clics i les tecles no arribarien enlloc."};

inline constexpr LanguageTexts Castilian{
    "&Activar", "Des&activar", "Activar", "Opciones", "Lengua", "Intercambiar clicks",
    "Al activar minimizar", "Ver Osciloscopio", "Salir", "Acerca de...", "Acerca de...",
    "CANAL SUPERIOR", "CANAL INFERIOR", "Clic Izquierdo", "Clic Derecho", "RETURN",
    "Espacio", "Tab", "Cursor Izquierdo", "Cursor Derecho", "Cursor Arriba", "Cursor Abajo",
    "Carácter",
    "No se puede empezar a escuchar: los clics y las teclas no llegarían a ninguna parte."};

inline constexpr LanguageTexts English{
    "&Run", "&Stop", "Run", "Options", "Language", "Interchange clicks",
    "Minimize on activate", "See oscilloscope", "Exit", "About...", "About...",
    "TOP CHANNEL", "DOWN CHANNEL", "Left Click", "Right Click", "RETURN", "Space", "Tab",
    "Left Cursor", "Right Cursor", "Up Cursor", "Down Cursor", "Character",
    "Listening cannot start: clicks and key strokes would reach nothing."};

inline const LanguageTexts& TextsOf(Language language) {
    switch (language) {
    case Language::Castilian: return Castilian;
    case Language::English: return English;
    case Language::Catalan: break;
    }
    return Catalan;
}

// The oscilloscope item's caption while its window is shown, the same in every language.
inline constexpr const char* HideOscilloscope = "Treure Oscil.loscopi";

} // namespace Languages
