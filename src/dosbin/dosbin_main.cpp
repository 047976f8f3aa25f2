// SPDX-License-Identifier: MIT
// Entry of the multi-call stand-in: the name it was started under picks the
// role ("gleanor-dosbin ROLE ..." works as well).
#include <string>
#include <string_view>

#include "common/short_text.h"
#include "dosbin/standins.h"
#include "platform/console.h"
#include "platform/standin_host.h"
#include "platform/system.h"

namespace {

std::string_view baseName(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct Role {
  std::string_view name;
  bool interpreter;
  gleanor::dosbin::PackerKind kind;
};

// The kind in the CMD.EXE row is only a filler, because main tests `interpreter` first.
constexpr Role kRoles[] = {
    {"CMD.EXE", true, gleanor::dosbin::PackerKind::arc},
    {"ARC2", false, gleanor::dosbin::PackerKind::arc},
    {"UNARJ2", false, gleanor::dosbin::PackerKind::arj},
    {"LH", false, gleanor::dosbin::PackerKind::lzh},
    {"UNZIP", false, gleanor::dosbin::PackerKind::zip},
    {"PAK", false, gleanor::dosbin::PackerKind::pak},
    {"ZOO", false, gleanor::dosbin::PackerKind::zoo},
    {"HYPER", false, gleanor::dosbin::PackerKind::hyp},
};

}  // namespace

int main(int argc, char** argv) {
  gleanor::platform::initHost(argc, argv);
  std::string_view role = argc > 0 ? baseName(argv[0]) : std::string_view();
  if (role == "gleanor-dosbin" && argc > 1) {
    role = argv[1];
    // Shifting makes the role word argv[0], so "gleanor-dosbin CMD.EXE /C X" reaches
    // runInterpreter with "/C" at argv[1], just as a start under the name CMD.EXE does.
    ++argv;
    --argc;
  }
  for (const Role& candidate : kRoles) {
    if (!gleanor::equalsNoCaseAscii(candidate.name, role)) continue;
    if (candidate.interpreter) return gleanor::dosbin::runInterpreter(argc, argv);
    return gleanor::dosbin::runPacker(candidate.kind, candidate.name, argc, argv);
  }
  gleanor::platform::writeErrorLine(std::string("gleanor-dosbin: unknown role \"") +
                                    std::string(role) +
                                    "\" (CMD.EXE, ARC2, UNARJ2, LH, UNZIP, PAK, ZOO, HYPER)");
  return 2;
}
