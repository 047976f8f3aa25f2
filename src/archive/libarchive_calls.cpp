// SPDX-License-Identifier: MIT
#include "archive/libarchive_calls.h"

#include <atomic>
#include <mutex>

#include "platform/shared_library.h"

namespace gleanor::archive {

namespace {

// Function pointers are looked up in a shared library at run time and handed out only if every
// lookup succeeded. The real library is tried once per process, and the outcome, failure included,
// is kept. A table loaded for tests goes first while its pointer is set.
constexpr const char* kLibarchive = "libarchive.so.13";

// All or nothing: a library without one of the calls is of no use.
bool loadCalls(const char* soname, LibarchiveCalls& calls) {
  platform::SharedLibrary library;
  if (!platform::openSharedLibrary(library, soname)) return false;
  bool complete = true;
// A missing function does not stop the later lookups, so a false return can leave the table partly
// filled.
#define GLEANOR_LIBARCHIVE_FIND(name)                                                        \
  calls.name =                                                                               \
      reinterpret_cast<decltype(calls.name)>(platform::sharedLibrarySymbol(library, #name)); \
  complete = complete && calls.name != nullptr;
  GLEANOR_LIBARCHIVE_CALLS(GLEANOR_LIBARCHIVE_FIND)
#undef GLEANOR_LIBARCHIVE_FIND
  return complete;
}

struct Loaded {
  LibarchiveCalls calls;
  bool usable = false;
};

Loaded libarchive;
std::once_flag libarchiveOnce;

Loaded substitute;
// Null selects the real library; a substitute that failed to load still counts, and callers then
// get nullptr.
std::atomic<const Loaded*> substituted{nullptr};

}  // namespace

const LibarchiveCalls* libarchiveCalls() {
  const Loaded* loaded = substituted.load(std::memory_order_acquire);
  if (loaded == nullptr) {
    std::call_once(libarchiveOnce,
                   [] { libarchive.usable = loadCalls(kLibarchive, libarchive.calls); });
    loaded = &libarchive;
  }
  return loaded->usable ? &loaded->calls : nullptr;
}

void loadLibarchiveFromForTesting(const char* soname) {
  if (soname == nullptr) {
    substituted.store(nullptr, std::memory_order_release);
    return;
  }
  substitute = Loaded{};
  substitute.usable = loadCalls(soname, substitute.calls);
  // Stored after the table is filled: this release pairs with the acquire load in
  // libarchiveCalls().
  substituted.store(&substitute, std::memory_order_release);
}

}  // namespace gleanor::archive
