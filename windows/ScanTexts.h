#pragma once

#include "Languages.h"
#include "ScanLayout.h"

#include <QString>
#include <vector>

// What the scanning panel shows and says of its rows and items, in the interface
// language: the panel's cells, their names for screen readers, and speech share them.

// A row's name: its kind's name, and where several rows share a kind (the letters), its
// first items after it, so that each is told apart when spoken.
QString ScanRowName(const std::vector<ScanRow>& rows, std::size_t row, Language language);
// The row kind's name alone, as the row's header cell shows it.
QString ScanRowKindName(ScanRowKind kind, Language language);
// An item's text on its cell: a character as itself, a key or a click by its short name.
QString ScanItemLabel(const ScanItem& item, Language language);
// An item's full name, for screen readers and speech ("Cursor amunt" for the arrow).
QString ScanItemName(const ScanItem& item, Language language);

// The panel's window title.
inline constexpr LocalText ScanPanelTitle{"Escombrat", "Barrido", "Scanning"};

// Which letters the panel offers in each interface language.
ScanAlphabet ScanAlphabetOf(Language language);
