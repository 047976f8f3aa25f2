# SPDX-License-Identifier: MIT
# The libraries the archive layer unpacks with, for the program's build and
# the fuzz build alike: libarchive (ZIP and LZH in general) and libdeflate
# (the members of plain ZIP archives, inflated whole). libarchive is loaded
# only when an archive needs it, so the program takes its headers alone; code
# that calls it directly links it with gleanor_link_libarchive.
find_package(LibArchive 3.6 REQUIRED)
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)

function(gleanor_link_archive_libraries target)
  target_include_directories(${target} PRIVATE ${LIBDEFLATE_INCLUDE_DIR})
  target_include_directories(${target} PUBLIC ${LibArchive_INCLUDE_DIRS})
  target_link_libraries(${target} PUBLIC ${LIBDEFLATE_LIBRARY})
endfunction()

function(gleanor_link_libarchive target)
  target_link_libraries(${target} PRIVATE LibArchive::LibArchive)
endfunction()
