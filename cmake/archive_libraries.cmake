# SPDX-License-Identifier: MIT
# The libraries the archive layer unpacks with, for the program's build and
# the fuzz build alike: libarchive (ZIP and LZH in general) and libdeflate
# (the members of plain ZIP archives, inflated whole).
find_package(LibArchive 3.6 REQUIRED)
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)

function(gleanor_link_archive_libraries target)
  target_include_directories(${target} PRIVATE ${LIBDEFLATE_INCLUDE_DIR})
  target_link_libraries(${target} PUBLIC LibArchive::LibArchive ${LIBDEFLATE_LIBRARY})
endfunction()
