// SPDX-License-Identifier: MIT
// What the run leaves when it ends: nothing of its own. The fatal signals
// (INT, TERM, HUP, QUIT) and the program's exit clean up the same way.
#pragma once

#include <functional>
#include <thread>

namespace gleanor::platform {

// Installs the handler for INT, TERM, HUP and QUIT (signals the caller ignores
// stay ignored): the terminal is put back, the packer's process group stopped,
// the private directory removed, then the signal ends the program as it would
// have without the handler.
void installFatalSignalHandlers();

// The same cleanup outside a handler (at the program's exit).
void releaseRunResources();

// Starts a thread that never takes the fatal signals: their handler runs on
// the main thread, whose work it can then stop.
std::thread startThreadWithoutSignals(std::function<void()> body);

}  // namespace gleanor::platform
