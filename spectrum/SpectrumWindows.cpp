/*
 * Computes one coefficient of a window function at a time. Ids listed in kCosineSumWindows share
 * one formula and are looked up first; the other shapes follow in a switch, and an id found in
 * neither place gives 1.0.
 */
#include <cmath>
#include <numbers>

#include "spectrum/SpectrumTables.h"

namespace lyra {

double WindowCoefficient(uint32_t type, uint32_t n, uint32_t size) {
  if (size < 2) return 1.0;
  const double pi = std::numbers::pi;
  const double M = static_cast<double>(size - 1);
  const double x = static_cast<double>(n);
  for (const CosineSumWindow& w : kCosineSumWindows) {
    if (w.id != type) continue;
    const double t = 2.0 * pi * x / M;
    return w.a[0] - w.a[1] * std::cos(t) + w.a[2] * std::cos(2.0 * t) - w.a[3] * std::cos(3.0 * t) +
           w.a[4] * std::cos(4.0 * t);
  }
  switch (type) {
    case 4:  // cosine
      return std::sin(pi * x / M);
    case 5: {  // Lanczos
      const double v = 2.0 * x / M - 1.0;
      // The middle sample of an odd size, such as n = 2 of 5, would divide 0 by 0; the limit there
      // is 1.
      if (v == 0.0) return 1.0;
      return std::sin(pi * v) / (pi * v);
    }
    case 6:  // Bartlett
      return (2.0 / M) * (M / 2.0 - std::fabs(x - M / 2.0));
    case 7: {  // triangular
      const double N = static_cast<double>(size);
      // Dividing by N instead of M keeps the ends above zero: size 4 gives 0.25, 0.75, 0.75, 0.25,
      // where Bartlett starts and ends at 0.
      return (2.0 / N) * (N / 2.0 - std::fabs(x - M / 2.0));
    }
    case 8: {  // Gauss, sigma 0.3
      const double v = (x - M / 2.0) / (0.3 * M / 2.0);
      return std::exp(-0.5 * v * v);
    }
    case 9:  // Bartlett-Hann
      return 0.62 - 0.48 * std::fabs(x / M - 0.5) - 0.38 * std::cos(2.0 * pi * x / M);
    default:
      return 1.0;
  }
}

}  // namespace lyra
