// Placeholder until this unit is built; replaced whole by its owner.
#include "fido/packet_writer.h"

namespace gleanor::fido {
void writeNetmailPacket(std::string_view) {}
}  // namespace gleanor::fido
