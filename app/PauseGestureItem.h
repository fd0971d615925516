#pragma once

class Options;
class TFormPrincipal;

// The pause gesture item of the Options menu (stored as `pauseGesture`, off by default):
// on, both switches held together for two seconds pause listening, and again resume it;
// turned off, a pause ends. `options` must outlive `form`.
void AddPauseGestureItem(TFormPrincipal& form, Options& options);
