// SPDX-License-Identifier: MIT
// gleanor: searches FidoNet file lists and writes what it finds.
#include "main/run.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  gleanor::platform::initHost(argc, argv);
  gleanor::app::runProgram();
}
