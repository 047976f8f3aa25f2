// SPDX-License-Identifier: MIT
#include "settings/defaults.h"

#include "common/numbers.h"
#include "common/records.h"

namespace gleanor::config {

// Builds the start state of a run: setDefaults reads the clock, and applyDefaults resets the two
// global records, then fills in the run date and time as text and allocates the line store.
ShortText<8> timeText(const platform::TimeValue& time) {
  return clockText(time.hour, time.minute, time.second);
}

ShortText<10> dateText(const platform::DateValue& date) {
  ShortText<10> text(clockField(date.day).view());
  text += '.';
  text += clockField(date.month).view();
  text += '.';
  text += clockField(date.year).view();
  return text;
}

void applyDefaults(const platform::DateValue& date, const platform::TimeValue& time) {
  // Both resets come first, since they would wipe the date, time and store set below.
  settings = Settings{};
  state = RunState{};
  state.runDate = dateText(date);
  state.runTime = timeText(time);
  allocateStore(state.store);
}

void setDefaults() {
  // The date is read before the time, as two readings.
  platform::DateValue date = platform::currentDate();
  platform::TimeValue time = platform::currentTime();
  applyDefaults(date, time);
}

}  // namespace gleanor::config
