// SPDX-License-Identifier: MIT
// The libarchive functions the in-process road calls, found in the library
// only when an archive first needs them: most runs never do, and loading
// libarchive with what it pulls in would cost every run at start-up.
#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace gleanor::archive {

// Every function called through the table, each once.
#define GLEANOR_LIBARCHIVE_CALLS(CALL)           \
  CALL(archive_read_new)                         \
  CALL(archive_read_support_format_zip_seekable) \
  CALL(archive_read_support_format_lha)          \
  CALL(archive_read_set_read_callback)           \
  CALL(archive_read_set_seek_callback)           \
  CALL(archive_read_set_callback_data)           \
  CALL(archive_read_open1)                       \
  CALL(archive_read_next_header)                 \
  CALL(archive_read_data)                        \
  CALL(archive_read_data_skip)                   \
  CALL(archive_read_free)                        \
  CALL(archive_format_name)                      \
  CALL(archive_entry_pathname)                   \
  CALL(archive_entry_hardlink)                   \
  CALL(archive_entry_is_encrypted)               \
  CALL(archive_entry_filetype)                   \
  CALL(archive_entry_size_is_set)                \
  CALL(archive_entry_size)                       \
  CALL(archive_entry_mtime_is_set)               \
  CALL(archive_entry_mtime)

struct LibarchiveCalls {
#define GLEANOR_LIBARCHIVE_FIELD(name) decltype(&::name) name = nullptr;
  GLEANOR_LIBARCHIVE_CALLS(GLEANOR_LIBARCHIVE_FIELD)
#undef GLEANOR_LIBARCHIVE_FIELD
};

// The calls of libarchive.so.13, loaded on the first call of the process (on
// any thread); nullptr when the library or any one of them cannot be found.
const LibarchiveCalls* libarchiveCalls();

// Tests: the calls come from the library `soname` from now on, loaded here
// (nullptr: libarchive again). Not while an archive is being unpacked.
void loadLibarchiveFromForTesting(const char* soname);

}  // namespace gleanor::archive
