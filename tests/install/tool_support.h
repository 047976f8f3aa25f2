// SPDX-License-Identifier: MIT
// Helpers for the tests that drive outside tools (cmake, cpack, dpkg-deb,
// man, groff, zip) around an installed or packaged gleanor.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_gleanor.h"

namespace gleanor::testing {

// The full path of `name` on the PATH, or empty when it is not installed.
inline std::string findTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string directory = list.substr(start, end - start);
    if (!directory.empty()) {
      std::filesystem::path candidate = std::filesystem::path(directory) / name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate.string();
    }
    start = end + 1;
  }
  return {};
}

// Runs `tool` (a full path) with `args` in `cwd`; `env` is added to the
// environment.
inline RunResult runTool(const std::string& tool, const std::vector<std::string>& args,
                         const std::string& cwd, const std::map<std::string, std::string>& env = {},
                         int timeoutSeconds = 120) {
  RunOptions options;
  options.program = tool;
  options.args = args;
  options.cwd = cwd;
  options.env = env;
  options.unsetEnv = {"GLEANPAR"};
  options.timeoutSeconds = timeoutSeconds;
  return runProgram(options);
}

// The version that the program shows in its help banner ("--- Gleanor 1.80 OS/2").
inline std::string bannerVersion(const std::string& helpText) {
  const std::string marker = "--- Gleanor ";
  std::size_t at = helpText.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  std::size_t end = helpText.find(' ', at);
  return helpText.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace gleanor::testing
