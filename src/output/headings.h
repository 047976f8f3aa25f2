// The heading put in front of the first find of an input file: plain, framed
// (eight styles), or the REQUEST.DAT node line.
#pragma once

namespace gleanor::output {

void insertHeading();

}  // namespace gleanor::output
