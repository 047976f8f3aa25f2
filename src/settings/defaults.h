// SPDX-License-Identifier: MIT
// Start values of every setting and of the run state.
#pragma once

#include "common/short_text.h"
#include "platform/system.h"

namespace gleanor::config {

// Reads the clock and calls applyDefaults, which also allocates the line
// store. The run sequence looks up the interpreter afterwards.
void setDefaults();
// Every field to its start value, with the run date and time from the values given.
void applyDefaults(const platform::DateValue& date, const platform::TimeValue& time);
// "9:05:07" (hour without leading zero except "00", minute and second with two digits).
ShortText<8> timeText(const platform::TimeValue& time);
// "5.3.1994" (no leading zeros).
ShortText<10> dateText(const platform::DateValue& date);

}  // namespace gleanor::config
