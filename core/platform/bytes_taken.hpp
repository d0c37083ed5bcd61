#pragma once
// How far a peer has taken what a connection sent. A writer blocked on a full
// send buffer is woken only after a large share of it has drained, so a slow
// but steady reader can go many seconds between two completed writes while
// bytes leave the socket all the time. Whoever judges a stalled answer asks
// here instead: the count grows whenever the peer acknowledges bytes, however
// little, and stands still while the peer takes nothing.

#include <cstdint>
#include <optional>

namespace platform {

// The bytes of this TCP socket that the peer has acknowledged since it was
// opened; nullopt where the system does not tell it (not a TCP socket, or a
// system without the measure), in which case the caller keeps its own measure.
std::optional<std::uint64_t> BytesTaken(int socket);

}  // namespace platform
