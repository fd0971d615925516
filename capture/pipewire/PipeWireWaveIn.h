#pragma once

#include "ServerWaveIn.h"

// The wave input on PipeWire's own API: a capture stream (pw_stream) on a thread loop,
// with no PulseAudio layer between the program and the graph.
//
// Threads. The connection's callbacks run on the thread loop's own thread. The sound
// arrives on the graph's data thread (the capture thread), which takes only the blocks'
// lock and touches nothing else of the program. An open begun without waiting is waited
// for on a thread of the driver's own: the loop keeps no deadline for it.
//
// The server is the one the client variables name (PIPEWIRE_REMOTE, PIPEWIRE_RUNTIME_DIR,
// XDG_RUNTIME_DIR); none is ever started. An open returns within a few seconds even when
// the server does not answer: WAVERR_NOSERVER, WAVERR_NODEVICE or WAVERR_BADFORMAT on
// failure. The stream asks the graph for the latency of the fragments the device wants
// (ServerWaveInDevice) and for the program's own format: the graph converts rate and
// format, so the program sees exactly the format it opened. The source is known by its node name, which is the name the
// PulseAudio layer gives the same source: the stream names it as its target and may not be
// moved. The device records again as soon as the graph shows its source back (or, with the
// server itself gone, as soon as a connection succeeds). The listing gives the graph's audio
// sources in the graph's order, a sink's monitor not among them; it is empty when no server
// answers within about a second.
//
// The client and its stream name themselves as the application (name, AppStream id, icon)
// and as an accessibility capture stream (media.role Accessibility, media.category Capture).
class PipeWireWaveInDriver final : public ServerWaveInDriver {
public:
    PipeWireWaveInDriver();

    // Whether a PipeWire server answers on its own socket within about a second.
    static bool ServerAnswers();
};
