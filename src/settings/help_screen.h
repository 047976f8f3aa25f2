// SPDX-License-Identifier: MIT
// The German help screen with its pause in the middle.
#pragma once

namespace gleanor::config {

void showHelp();

}  // namespace gleanor::config
