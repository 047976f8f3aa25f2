// SPDX-License-Identifier: MIT
// Options from GLEANPAR, the command line and a configuration file, all handed
// to one parser with one table of options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gleanor::config {

// Applies the option whose key matches the first four characters of `word`
// (whether it takes `value` matters only to the word loop). The value is taken whole;
// a path value longer than the host allows is reported instead (kPathTooLong).
void parseOption(std::string_view word, std::string_view value);
// numberValue of a one-character text; 0 for a non-digit or a missing character.
std::int32_t digitValue(std::string_view text);

// The word loop over words 1..n (index 0 unused); the entry behind the last is
// empty. A value keeps 80 characters, a path value is taken whole. Returns the
// index of the last word the loop looked at (or took as a value).
std::size_t parseWords(const std::vector<std::string>& words);
// GLEANPAR split at single blanks, every word whole.
std::vector<std::string> splitEnvironmentWords(std::string_view value);

void readEnvironmentOptions();
// Every command-line word, as the shell gave it; "--help" or "--version" in
// the place of an option word sets `usage`.
void readCommandLineOptions();
// Lines up to kLongestTextLine, UTF-8 converted; a value keeps what is left of
// the line's first 255 characters, a path value the rest of the line.
void readConfigFile();
// The option words as the help shows them ("-about" ... "-xp", "-help" and "-?"),
// in the order of the option table.
std::vector<std::string_view> optionWords();
// The English summary of the options (from the option table) or the version,
// as `usage` asks, on the standard output.
void showUsage();

}  // namespace gleanor::config
