#pragma once

class TFormPrincipal;

// The start with the session item of the Options menu: its check mark writes or removes
// the autostart entry (Autostart.h) that starts the program listening at login, and shows
// whether the desktop will start it, whoever wrote or changed the entry.
void AddStartWithSessionItem(TFormPrincipal& form);
