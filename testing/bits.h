#pragma once
// Test helpers of the statistics: exact comparison of results.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace eqmap::testbits {

inline const float B = -9999.0f;  // the missing value of the statistics tests
inline const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Same bits, or both NaN: shows -0/+0 and last-bit differences.
inline bool same_bits(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace eqmap::testbits
