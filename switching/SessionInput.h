#pragma once

#include "InputReach.h"
#include "SyntheticInput.h"

// The input of the session the program runs in: a backend is both the injector and its
// reach, since whether its events get through is its own connection's or session's.
class SessionInput : public SyntheticInput, public InputReach {};
