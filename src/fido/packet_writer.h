// SPDX-License-Identifier: MIT
// The finished output file sent as a netmail in an outbound packet.
#pragma once

#include <string_view>

namespace gleanor::fido {

void writeNetmailPacket(std::string_view bodyName);

}  // namespace gleanor::fido
