// The configuration reader on arbitrary file contents. Whatever the file
// holds, every service ends up with at least one address.

#include <cstddef>
#include <cstdint>

#include "config/config.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const config::Config parsed = config::Parse(fuzzing::AsText(data, size));
  fuzzing::Require(!parsed.WrenfoldWS.Addresses.empty(), "the Wrenfold hub has an address");
  fuzzing::Require(!parsed.CobaltfinWS.Addresses.empty(), "the Cobaltfin hub has an address");
  fuzzing::Require(!parsed.RestAPI.Addresses.empty(), "the REST API has an address");
  return 0;
}
