#pragma once

class Options;
class TFormPrincipal;

// The option key of the choice below.
inline constexpr const char* GnomeRemoteDesktopKey = "gnomeRemoteDesktop";

// On a Wayland session, the Options item that sends clicks and keys through GNOME's own
// remote-desktop interface instead of the portal (off until chosen; read at start-up).
void AddGnomeRemoteDesktopItem(TFormPrincipal& form, Options& options);
