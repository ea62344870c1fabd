#pragma once
#include <cstdint>

namespace lyra {

// a * b / c through a 64-bit intermediate, rounded to nearest with halves away from
// zero. A zero divisor, or a result that does not fit 32 bits, yields -1.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

}  // namespace lyra
