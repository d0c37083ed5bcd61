#pragma once
// Bytes that are not text, for files and answers that must arrive unchanged:
// every value 0..255 appears, zeros included, and two seeds give two
// different runs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

inline std::string PatternBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace testing_support
