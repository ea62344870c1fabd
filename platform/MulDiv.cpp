/*
 * Divides magnitudes as unsigned 64-bit values and puts the sign back last.
 */
#include "platform/MulDiv.h"

#include <limits>

namespace lyra {

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t p = static_cast<int64_t>(a) * b;
  bool negative = (p < 0) != (c < 0);
  // |a*b| < 2^62 and |c| <= 2^31, so neither magnitude nor the rounding add overflows.
  uint64_t n = p < 0 ? static_cast<uint64_t>(-p) : static_cast<uint64_t>(p);
  uint64_t d = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
  // Adding half the divisor first rounds halves up in magnitude: 7 * 1 / 2 gives (7 + 1) / 2 = 4,
  // and -7 gives -4.
  uint64_t q = (n + d / 2) / d;
  if (!negative && q > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return -1;
  // The negative side reaches one further, since INT32_MIN has magnitude 2147483648.
  if (negative && q > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + 1) return -1;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

}  // namespace lyra
