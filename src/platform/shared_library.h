// SPDX-License-Identifier: MIT
// Shared libraries opened while the program runs, for a library that only
// some runs need: the others do not pay for loading it at start-up.
#pragma once

namespace gleanor::platform {

// A library opened by openSharedLibrary; it stays loaded until the process ends.
struct SharedLibrary {
  void* handle = nullptr;
};

// Opens the library `soname` (found as the dynamic linker finds a program's
// own libraries, with every symbol bound now and none shared with others);
// false when it cannot be loaded.
bool openSharedLibrary(SharedLibrary& library, const char* soname);

// The address of the function or object `name` of an opened library; nullptr
// when it has none.
void* sharedLibrarySymbol(const SharedLibrary& library, const char* name);

}  // namespace gleanor::platform
