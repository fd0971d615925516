#pragma once

class Options;
class TFormPrincipal;

// The Options submenu that chooses the sound input: the system's default input first (the
// default choice), then the sound server's sources by description, listed afresh each time
// the submenu opens without waiting for the server (the last list shows until it answers).
// The choice is remembered by the source's name in `options`
// ("inputSource") and handed to the installed wave-input driver; a choice made while
// listening takes effect at once. A remembered source the server lacks stays listed as
// absent: listening waits for it. `form` and `options` must outlive the menu.
void AddInputChooser(TFormPrincipal& form, Options& options);
