#include "platform/descriptors.hpp"

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "types/format.hpp"

namespace platform {

rlim_t DescriptorLimitTarget(rlim_t soft, rlim_t hard) {
  rlim_t target = hard;
#ifdef __APPLE__
  target = std::min<rlim_t>(target, OPEN_MAX);
#endif
  return std::max(target, soft);
}

types::Status RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return types::Errorf("getrlimit: %s", std::generic_category().message(errno));
  }
  const rlim_t target = DescriptorLimitTarget(limit.rlim_cur, limit.rlim_max);
  if (target == limit.rlim_cur) return std::nullopt;
  limit.rlim_cur = target;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return types::Errorf("setrlimit: %s", std::generic_category().message(errno));
  }
  return std::nullopt;
}

}  // namespace platform
