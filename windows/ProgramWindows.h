#pragma once

// Whether the pointer is over one of the program's own windows (shown, not minimised), as
// the display server reports it.
bool PointerOverProgramWindow();
