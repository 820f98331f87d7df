#pragma once
// Whole-number division rounded to the nearest value, halves to the even
// neighbour (17.5 gives 18, 2.5 gives 2), as the screen layout and the size
// field round.

#include <cstdint>

namespace mb {

constexpr std::uint64_t roundedQuotient(std::uint64_t numerator, std::uint64_t denominator) {
  const std::uint64_t quotient = numerator / denominator;
  const std::uint64_t remainder = numerator % denominator;
  const std::uint64_t rest = denominator - remainder;
  if (remainder > rest || (remainder == rest && quotient % 2 == 1)) return quotient + 1;
  return quotient;
}

}  // namespace mb
