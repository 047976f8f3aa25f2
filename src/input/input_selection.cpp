// Placeholder until this unit is built; replaced whole by its owner.
#include "input/input_selection.h"
#include "settings/records.h"

namespace gleanor::input {
platform::TextFile& inputText() { static platform::TextFile file; return file; }
void openListFile() {}
void selectNextInput() { state.status = 1; }
void closeInputFile() {}
void closeListFile() {}
ShortText<20> nodeFromFileName(std::string_view, const std::uint16_t*) { return {}; }
}  // namespace gleanor::input
