// SPDX-License-Identifier: MIT
// Settings completion: the implications between options, prompts at the
// console for what is missing, and the checks that a search is possible.
#pragma once

namespace gleanor::config {

void completeSettings();

}  // namespace gleanor::config
