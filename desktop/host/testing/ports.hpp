#pragma once
// Loopback ports for tests against the real core, and a plain GET to one.

#include "host/service_config.hpp"

#include <QtGlobal>

#include <memory>
#include <optional>

namespace orvanta::testing {

// A free port on 127.0.0.1 that no other test process is handed while this
// one runs; 0 on failure.
quint16 freePort();

// Whether something accepts TCP connections on 127.0.0.1:port.
bool accepts(quint16 port);

// A listening configuration of one enabled 127.0.0.1 address per service,
// each on its own free port, saved as the program's settings.
BridgeConfig saveLoopbackConfigOnFreePorts();

// The status of GET target on 127.0.0.1:port; none when nothing answers.
std::optional<unsigned> getStatus(quint16 port, const char* target);

// Listens on a free 127.0.0.1 port for its lifetime, so nothing else can.
class PortOccupant {
public:
  PortOccupant();
  ~PortOccupant();
  quint16 port() const { return port_; }

private:
  struct Listener;
  std::unique_ptr<Listener> listener_;
  quint16 port_ = 0;
};

}  // namespace orvanta::testing
