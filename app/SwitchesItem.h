#pragma once

class Options;
class TFormPrincipal;

// Fitting the switches to the person: reads their tuning and added and long actions from
// the options file into listening, and adds the Options item that opens the Switches
// window, where every change is written at once and takes effect at once. While that
// window is open and the program is not listening, the sound input is open for its
// meters alone. `options` must outlive `form`.
void AddSwitchesItem(TFormPrincipal& form, Options& options);
