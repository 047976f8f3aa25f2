// SPDX-License-Identifier: MIT
// The block writer: writes the pending lines of the store (plain form or the
// REQUEST.DAT form with its console listing) and empties the store.
#pragma once

namespace gleanor::output {

void writeBlock();

}  // namespace gleanor::output
