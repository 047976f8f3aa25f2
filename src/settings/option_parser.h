// Options from GLEANPAR, the command line and a configuration file, all handed
// to one parser with one table of options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gleanor::config {

// Applies the option whose key matches the first four characters of `word`;
// may add 1 to `argIndex` when it takes `value`.
void parseOption(std::string_view word, std::string_view value);
// numberValue of a one-character text; 0 for a non-digit or a missing character.
std::int32_t digitValue(std::string_view text);

// The word loop over words 1..n (index 0 unused); the entry behind the last is empty.
void parseWords(const std::vector<std::string>& words);
// GLEANPAR split at single blanks into at most 50 words of at most 80 characters.
std::vector<std::string> splitEnvironmentWords(std::string_view value);

void readEnvironmentOptions();
void readCommandLineOptions();
void readConfigFile();

}  // namespace gleanor::config
