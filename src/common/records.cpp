// SPDX-License-Identifier: MIT
#include "common/records.h"

namespace gleanor {

Settings settings;
RunState state;

}  // namespace gleanor
