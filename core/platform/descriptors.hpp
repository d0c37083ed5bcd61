#pragma once
// The process's limit on open descriptors. Every connection of the hub and
// the REST API holds one, so the core starts with the soft limit raised as
// far as the system lets an unprivileged process go.

#include <sys/resource.h>

#include "types/error.hpp"

namespace platform {

// The soft limit to ask for when the hard limit is `hard`: the hard limit
// itself, except on macOS, which refuses more than OPEN_MAX descriptors to a
// process whatever its hard limit says. Never below `soft`.
rlim_t DescriptorLimitTarget(rlim_t soft, rlim_t hard);

// Raises the soft limit on open descriptors to DescriptorLimitTarget; an
// error carries the system's text ("setrlimit: ...").
types::Status RaiseDescriptorLimit();

}  // namespace platform
