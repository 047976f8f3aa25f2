// SPDX-License-Identifier: MIT
// ZIP and LZH archives unpacked inside the program (plain ones by its own
// readers, plain_zip.h and plain_lzh.h, the rest with libarchive) into the
// run's private temporary directory, as the packer stand-ins would leave them:
// the same plain files under the same names, with the same dates. Whatever
// this road is not sure to do exactly as the stand-ins do (an encrypted
// member, a method or name it does not take, a damaged archive, a cap nearly
// reached but not passed, a full disk) it leaves to them: it then hands back the directory
// empty, with nothing reported.
#pragma once

#include <atomic>
#include <string_view>

#include "platform/byte_file.h"
#include "platform/child_process.h"

namespace gleanor::archive {

enum class InProcessFormat { none, zip, lzh };
// notTakenAhead: only an unpack ahead (see below) ends so; the archive is
// then to be unpacked when the run reaches it.
enum class InProcessEnd { unpacked, leftToPacker, capPassed, deadlinePassed, notTakenAhead };

// Unpacks `archive` (a DOS-style absolute path) into the private directory,
// which must exist and be empty. capPassed and deadlinePassed: what it wrote
// is still there. A cap is taken as passed only when what lies in the
// directory passes it, which the packer's files would too.
InProcessEnd unpackInProcess(std::string_view archive, InProcessFormat format,
                             const platform::UnpackLimits& limits);

// The same for an archive opened before (by the main thread; this call may be
// made on a worker thread), into the staging area `area` of the private
// directory (0: the directory itself). The file is closed. With `stop` it is
// an unpack ahead of the run: it takes no archive that needs much memory (a
// large ZIP directory, many LZH members), and once `stop` is set it ends
// early; either way what it wrote is gone.
InProcessEnd unpackOpenedInProcess(platform::ByteFile& archive, InProcessFormat format,
                                   const platform::UnpackLimits& limits, int area,
                                   const std::atomic<bool>* stop);

}  // namespace gleanor::archive
