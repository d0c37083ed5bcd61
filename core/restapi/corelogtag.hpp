#pragma once
// The tag that marks lines coming from the service core wherever they leave
// it for a human reader: the API description endpoint's standard-output
// lines, and the core lines the front end copies into its own log.

#include <string_view>

namespace restapi {

inline constexpr std::string_view coreLogTag = "[TarnlinkCore] ";

}  // namespace restapi
