// Damaged copies of one small file per format, each opened through the engine and
// played to its end on the hand-driven device (then once more from the middle): every
// case must give either the error text of the open or some audio and an end, within
// its time bound. Crashes, leaks and out-of-bounds reads show in the sanitizer tree.
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_test_util.h"
#include "reliability/watchdog.h"

using namespace lyra;
using namespace lyra::test;

namespace {

struct MatrixFormat {
  const char* fixture;
  const char* extension;
  int format;                // its decoder, for the reference decode
  bool detectableByContent;  // a copy without extension is opened by its magic
};
void PrintTo(const MatrixFormat& f, std::ostream* os) { *os << f.fixture; }

const MatrixFormat kFormats[] = {
    {"eng_partial_44k.wav", "wav", kFormatWave, true},
    {"eng_tone.mp3", "mp3", kFormatMpeg, false},
    {"mp3/mp2_s44.mp2", "mp2", kFormatMpeg, false},
    {"vorbis_second.ogg", "ogg", kFormatOgg, true},
    {"eng_native.flac", "flac", kFormatFlac, true},
    {"eng_oggflac.oga", "oga", kFormatOggFlac, true},
    {"aac_lc_mono_44k.aac", "aac", kFormatAac, false},
    {"ac3_mono_48k.ac3", "ac3", kFormatAc3, false},
};

struct DamagedCopy {
  std::string name;
  std::vector<uint8_t> bytes;
  bool withExtension = true;
};

std::vector<DamagedCopy> MakeCopies(const std::vector<uint8_t>& original, uint32_t seed,
                                    bool detectable) {
  std::vector<DamagedCopy> copies;
  const size_t n = original.size();
  // Cuts: inside the magic, inside the first headers, and through the body.
  const size_t cuts[] = {0, 1, 3, 4, 8, 12, 20, 30, 44, 60, 100, 400, n / 5, n / 2, n * 4 / 5, n - 1};
  for (size_t at : cuts) {
    if (at >= n) continue;
    DamagedCopy c;
    c.name = "cut@" + std::to_string(at);
    c.bytes.assign(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(at));
    copies.push_back(std::move(c));
  }
  // Bit flips with a fixed seed: even copies aim at the headers, odd ones anywhere.
  std::mt19937 rng(seed);
  const int flipsPerCopy[] = {1, 3, 8, 40};
  for (int k = 0; k < 16; ++k) {
    DamagedCopy c;
    c.bytes = original;
    const size_t span = (k % 2 == 0) ? std::min<size_t>(n, 512) : n;
    const int flips = flipsPerCopy[k % 4];
    for (int i = 0; i < flips; ++i) c.bytes[rng() % span] ^= static_cast<uint8_t>(1u << (rng() % 8));
    c.name = "flip#" + std::to_string(k);
    c.withExtension = !(detectable && k % 4 == 3);
    copies.push_back(std::move(c));
  }
  return copies;
}

size_t SubmittedFrames(const ManualWaveOutControl& out) {
  size_t bytes = 0;
  for (const auto& b : out.Submitted()) bytes += b.size();
  return bytes / 4;
}

bool IsErrorText(const char* text) {
  return text && *text && std::strcmp(text, "No error.") != 0;
}

class CorruptMatrix : public ::testing::TestWithParam<MatrixFormat> {};

}  // namespace

TEST_P(CorruptMatrix, EveryDamagedCopyOpensWithAnErrorOrPlaysToAnEnd) {
  const MatrixFormat& f = GetParam();
  const std::vector<uint8_t> original = ReadFileBytes(FixturePath(f.fixture));
  ASSERT_GT(original.size(), 1000u) << f.fixture;
  const size_t originalFrames = DecodeAll(FixturePath(f.fixture), f.format).size();
  ASSERT_GT(originalFrames, 0u) << "the undamaged fixture must decode";
  // Damage may make a stream look longer (a smaller frame size, fewer channels), never
  // without bound.
  const size_t maxFrames = size_t{16} * originalFrames + 48000;

  const std::string dir = MakeTempDir();
  std::shared_ptr<ManualWaveOutControl> out;
  EnginePtr e = MakeManualEngine(&out);
  ASSERT_TRUE(e);
  out->StartAutoComplete();
  Watchdog watchdog;
  const auto bound = std::chrono::milliseconds(10000 * SlowFactor());

  int opened = 0, refused = 0;
  uint32_t seed = 0x4C595241u;
  for (const char* p = f.fixture; *p; ++p) seed = seed * 31u + static_cast<uint8_t>(*p);
  for (const DamagedCopy& c : MakeCopies(original, seed, f.detectableByContent)) {
    const std::string label = std::string(f.fixture) + " " + c.name;
    SCOPED_TRACE(label);
    watchdog.Arm(label, bound);
    const std::string path = dir + "/" + c.name + (c.withExtension ? std::string(".") + f.extension : "");
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));

    if (!e->LoadFile(path.c_str(), kFormatAuto)) {
      EXPECT_TRUE(IsErrorText(e->LastErrorText())) << "a refused open must say why";
      ++refused;
      continue;
    }
    ++opened;
    StreamProperties props{};
    e->QueryStreamProperties(&props);
    out->ClearSubmitted();
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        // Once more from the middle of what the stream claims to hold.
        PlayPosition mid{};
        mid.samples = props.lengthSamples / 2;
        if (!e->MovePosition(kPosSamples, &mid, kMoveFromStart)) {
          EXPECT_TRUE(IsErrorText(e->LastErrorText()));
        }
      }
      if (!e->StartPlayback()) {
        EXPECT_TRUE(IsErrorText(e->LastErrorText()));
        break;
      }
      ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }, static_cast<int>(bound.count())))
          << "playback of a damaged copy did not end";
      EXPECT_LE(SubmittedFrames(*out), maxFrames) << "more audio than the damage can explain";
    }
    EXPECT_EQ(e->CloseStream(), 1);
  }
  watchdog.Disarm();
  out->StopAutoComplete();
  // The cuts near the start always refuse and the light flips of the body always open;
  // a matrix where every case went one way would not test both roads.
  EXPECT_GT(refused, 0);
  EXPECT_GT(opened, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, CorruptMatrix, ::testing::ValuesIn(kFormats),
                         [](const auto& info) {
                           std::string n = info.param.extension;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });
