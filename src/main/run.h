// SPDX-License-Identifier: MIT
// The main procedure: the stages of a run in their order, the final key wait
// and the shutdown with the exit code.
#pragma once

namespace gleanor::app {

[[noreturn]] void runProgram();
// The settings completed for a run, then the command interpreter looked up
// when no option named one.
void completeRun();
// The search run of the options read: completion, the output, every input of
// the list (or the one input), the temporary directory removed, the output
// closed (and erased when empty and allowed) and the netmail written. The
// one sequence for the program, the tests and the fuzz targets.
void searchRun();
// The "    [Taste]" wait at the end of a run, when its conditions hold.
void finalKeyWait();
[[noreturn]] void shutdown();

}  // namespace gleanor::app
