#pragma once

class Options;
class TFormPrincipal;

// The options file's key of the scanning panel's place and size ("x,y,width,height").
inline constexpr const char* ScanPanelPlacementKey = "scanPanelPlacement";

// Scanning's windows and feedback: the panel, shown while listening scans (once, as
// listening starts: where a new window takes the keyboard, only then) and hidden when
// it stops, its place and size kept in the options file; the letters and the panel's
// texts following the interface language; speech and sounds as the options say.
// `options` must outlive `form`.
void AddScanning(TFormPrincipal& form, Options& options);
