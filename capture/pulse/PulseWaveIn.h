#pragma once

#include "ServerWaveIn.h"

// The wave input on PulseAudio: a record stream from the default source (or the chosen one),
// on the asynchronous client API (a threaded main loop and a read callback).
//
// Threads. The stream's callbacks run on the main loop's own thread (the capture thread),
// which also fills the blocks; it touches nothing else of the program: no sample array, no
// widget. An open begun without waiting is decided there too: nothing waits for it.
//
// The server is the one the client variables name (PULSE_SERVER, PULSE_SOURCE and the
// client configuration); no server is ever started. An open returns within a few seconds
// even when the server does not answer: WAVERR_NOSERVER, WAVERR_NODEVICE or
// WAVERR_BADFORMAT on failure. With no source chosen PULSE_SOURCE is honoured, as in every
// PulseAudio client; the server may not move the stream to another source. The device
// records again as soon as the server announces its source back (or, with the server itself
// gone, as soon as a connection succeeds). The listing leaves out the monitors of the
// server's outputs (they hear the computer's own sound, not a switch).
//
// The client names itself to the server as the application (name, AppStream id, icon)
// and its stream as an accessibility stream (media.role a11y).
class PulseWaveInDriver final : public ServerWaveInDriver {
public:
    PulseWaveInDriver();
};
