// The main procedure: the stages of a run in their order, the final key wait
// and the shutdown with the exit code.
#pragma once

namespace gleanor::app {

[[noreturn]] void runProgram();
// Waits for a key at the console and returns its code (0 for an extended key,
// whose second code then waits).
int waitForKey();
// The "    [Taste]" wait at the end of a run, when its conditions hold.
void finalKeyWait();
[[noreturn]] void shutdown();

}  // namespace gleanor::app
