#include "common/records.h"

namespace gleanor {

Settings settings;
RunState state;

}  // namespace gleanor
