#pragma once
// Constant tables of the spectrum display: window functions, axis step tables, the
// FFT-size offsets of the logarithmic axis, default colours and the spectrogram ramp.
#include <cstdint>

#include "platform/Raster.h"

namespace lyra {

// Window coefficient w(n) for n in 0 .. N-1, in double precision (ids 0, 1 and 15 and
// above are rectangular).
double WindowCoefficient(uint32_t type, uint32_t n, uint32_t size);

// Cosine-sum windows: w(n) = a0 - a1 cos(2 pi n/M) + a2 cos(4 pi n/M) - a3 cos(6 pi n/M)
// + a4 cos(8 pi n/M), indexed by window id.
struct CosineSumWindow {
  uint32_t id;
  double a[5];
};
inline constexpr CosineSumWindow kCosineSumWindows[] = {
    {2, {0.53836, 0.46164, 0.0, 0.0, 0.0}},                 // Hamming
    {3, {0.5, 0.5, 0.0, 0.0, 0.0}},                         // Hann
    {10, {0.42, 0.5, 0.08, 0.0, 0.0}},                      // Blackman
    {11, {0.355768, 0.487396, 0.144232, 0.012604, 0.0}},    // Nuttall
    {12, {0.35875, 0.48829, 0.14128, 0.01168, 0.0}},        // Blackman-Harris
    {13, {0.3635819, 0.4891755, 0.1365995, 0.0106411, 0.0}},  // Blackman-Nuttall
    {14, {1.0, 1.93, 1.29, 0.388, 0.032}},                  // flat top
};

// Axis step rows: labelled step, minor step, long-minor flag.
struct AxisStep {
  uint32_t step;
  uint32_t minor;
  uint32_t longMinor;
};
inline constexpr AxisStep kLinearFrequencySteps[] = {
    {100, 20, 0},     {200, 50, 1},     {500, 100, 0},    {1000, 200, 0},
    {2000, 500, 1},   {5000, 1000, 0},  {10000, 2000, 0}, {20000, 5000, 0},
    {30000, 10000, 0}, {50000, 10000, 0}, {100000, 50000, 0},
};
inline constexpr AxisStep kLogFrequencySteps[] = {
    {100, 20, 0},     {200, 50, 1},     {500, 100, 0},    {1000, 100, 0},
    {2000, 500, 1},   {5000, 1000, 0},  {10000, 2000, 0}, {20000, 5000, 0},
    {30000, 10000, 0}, {50000, 10000, 0}, {100000, 50000, 0},
};
inline constexpr AxisStep kDecibelSteps[] = {
    {5, 1, 0},  {10, 2, 0},  {12, 2, 0},  {15, 5, 0},  {20, 5, 1},
    {24, 6, 1}, {30, 5, 1},  {40, 10, 0}, {60, 10, 0},
};

// Offset added to the bin index on the logarithmic axis, by FFT size.
constexpr uint32_t LogOffsetForSize(uint32_t n) {
  switch (n) {
    case 128: return 2;
    case 256: return 5;
    case 512: return 10;
    case 1024: return 20;
    case 2048: return 40;
    case 4096: return 80;
    case 8192: return 160;
    case 16384: return 320;
    case 32768: return 640;
    case 65536: return 1280;
    default: return 1;  // 2 .. 64 and any other size
  }
}

// Default colour slots (0x00BBGGRR).
inline constexpr RasterColor kDefaultGraphColours[16] = {
    RasterRgb(65, 71, 81),    // 0 outside the graph area
    RasterRgb(0, 0, 0),       // 1 graph area
    RasterRgb(96, 96, 96),    // 2 frequency grid
    RasterRgb(96, 96, 96),    // 3 decibel grid
    RasterRgb(48, 48, 48),    // 4 minor grid
    RasterRgb(255, 255, 255), // 5 ticks
    RasterRgb(255, 255, 255), // 6 labels
    RasterRgb(48, 192, 255),  // 7 left outline
    RasterRgb(255, 48, 168),  // 8 right outline
    RasterRgb(116, 64, 125),  // 9 overlap outline, type 3
    RasterRgb(85, 64, 166),   // 10 overlap outline, types 2, 4, 5
    RasterRgb(0, 48, 110),    // 11 left fill
    RasterRgb(100, 0, 40),    // 12 right fill
    RasterRgb(33, 48, 123),   // 13 overlap fill, types 2, 4
    RasterRgb(100, 16, 76),   // 14 overlap fill, types 3, 5
    RasterRgb(0, 0, 0),       // 15 unused
};

// Spectrogram colours by level 0..119, as stored pixels (0x00RRGGBB): black, dark blue,
// purple, red-violet, red, orange, yellow, pale yellow-white.
inline constexpr uint32_t kSpectrogramColours[120] = {
    0x000000, 0x000007, 0x00010F, 0x000114, 0x000219, 0x01031F,
    0x010323, 0x020224, 0x030226, 0x040228, 0x05022C, 0x06022F,
    0x070233, 0x080236, 0x08023A, 0x09023D, 0x0A0241, 0x0B0244,
    0x0C0248, 0x0F024B, 0x12024E, 0x150251, 0x180254, 0x1B0257,
    0x1E025A, 0x21025D, 0x240260, 0x270263, 0x2A0266, 0x2E0267,
    0x330268, 0x37026A, 0x3B026B, 0x40026C, 0x44026D, 0x48026E,
    0x4C0270, 0x510271, 0x550272, 0x5A0271, 0x5E0271, 0x630270,
    0x670270, 0x6C026F, 0x70026F, 0x75026E, 0x7A026D, 0x7F026C,
    0x85026B, 0x8A026A, 0x8F0269, 0x930267, 0x970265, 0x9C0363,
    0xA00361, 0xA40360, 0xA9035C, 0xAD0358, 0xB10354, 0xB50351,
    0xB9044D, 0xBC044A, 0xC00546, 0xC40643, 0xC8073F, 0xCB073C,
    0xCF0838, 0xD20C34, 0xD50F30, 0xD8132C, 0xDB1628, 0xDE1A24,
    0xE11D20, 0xE4211C, 0xE72418, 0xEA2814, 0xEB2F13, 0xEC3612,
    0xEE3E10, 0xEF450F, 0xF04C0E, 0xF1530D, 0xF25A0C, 0xF4620A,
    0xF56909, 0xF67008, 0xF6770A, 0xF77E0D, 0xF7860F, 0xF88D12,
    0xF89414, 0xF89B16, 0xF9A219, 0xF9AA1B, 0xFAB11E, 0xFAB820,
    0xFABE2A, 0xFAC434, 0xFACA3E, 0xFAD048, 0xFBD652, 0xFBDC5C,
    0xFBE266, 0xFBE870, 0xFBEB7C, 0xFAEE89, 0xFAF195, 0xF9F5A1,
    0xF9F8AD, 0xF8FBBA, 0xF8FEC6, 0xF7FECB, 0xF7FED0, 0xF7FED6,
    0xF7FEDA, 0xF7FEDE, 0xF7FEE2, 0xF7FEE6, 0xF8FEEA, 0xF8FEED,
};
inline constexpr uint32_t kSpectrogramMarker = 0x00C8C8C8;  // grey (200, 200, 200)

}  // namespace lyra
