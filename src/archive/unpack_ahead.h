// SPDX-License-Identifier: MIT
// ZIP and LZH archives that the list names next, unpacked in-process ahead of
// the search on the other cores, each into its own staging area beside the
// private directory. Nothing of it shows until the run reaches the archive:
// then its files move into the private directory, or its failure is handed
// back, exactly as unpacking it there and then would have given. Everything
// done ahead for an archive the run does not reach is dropped unseen.
#pragma once

#include <string_view>

#include "archive/in_process_unpack.h"
#include "platform/child_process.h"

namespace gleanor::archive::ahead {

// True while another archive would be taken ahead now.
bool wanted();
// The next archive of the list after those foreseen before (`path` as the
// in-process road opens it). Called on the main thread only, as all here.
void foresee(std::string_view path, InProcessFormat format, const platform::UnpackLimits& limits);
// Unpacks `path` into the empty private directory, taking what was done ahead
// where that is the same archive; what unpackInProcess would give.
InProcessEnd unpack(std::string_view path, InProcessFormat format,
                    const platform::UnpackLimits& limits);
// Stops the workers and drops all done ahead (before the private directory goes).
void stop();

}  // namespace gleanor::archive::ahead
