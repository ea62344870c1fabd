// Seeks as the player makes them: 30 seeded positions per file through the engine's
// MovePosition, each followed by what the device is given, which must equal the linear
// decode from that position (every format here seeks sample-exactly); the last frame alone;
// and Ogg chains whose links share a serial number, which play their first link.
#include "tests/decoders/world_support.h"
#include "tests/engine/engine_test_util.h"

namespace lyra::test::world {
namespace {

struct SeekCase {
  const char* file;
  int format;
};

const SeekCase kSeekCases[] = {
    {"vorbis_q3.ogg", 2},          {"vorbis_51.ogg", 2},         {"vorbis_mono.ogg", 2},
    {"world_chain_twice.ogg", 2},  {"flac_s16.flac", 5},         {"world_flac20.flac", 5},
    {"world_c6_24.flac", 5},       {"oggflac_s16.oga", 6},       {"world_oggflac20.oga", 6},
    {"tone_44k_16_stereo.wav", 3}, {"world_wav_f32_ext.wav", 3}, {"world_wav_pipe.wav", 3},
};

class EngineSeeks : public ::testing::TestWithParam<SeekCase> {};

TEST_P(EngineSeeks, EachMoveGivesTheLinearDecodeFromItsTarget) {
  const SeekCase& c = GetParam();
  const std::string path = FixturePath(c.file);
  const std::vector<uint32_t> all = test::DecodeAll(path, c.format);
  ASSERT_GT(all.size(), 10000u);
  const uint32_t length = static_cast<uint32_t>(all.size());
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine = MakeManualEngine(&control);
  ASSERT_TRUE(engine);
  ASSERT_EQ(1, engine->LoadFile(path.c_str(), 1000)) << engine->LastErrorText();
  StreamProperties props{};
  // The length the engine announces is the one the decoder delivers.
  engine->QueryStreamProperties(&props);
  ASSERT_EQ(props.lengthSamples, length);
  const uint32_t buffer = props.sampleRate / 20;

  Lcg rng{0x5eed0000u + static_cast<uint32_t>(c.format)};
  std::vector<uint32_t> targets;
  for (int i = 0; i < 30; ++i) targets.push_back(rng.Next() % length);
  targets.push_back(length - 1);
  for (uint32_t target : targets) {
    SCOPED_TRACE(target);
    control->ClearSubmitted();
    PlayPosition where{};
    where.samples = target;
    ASSERT_EQ(1, engine->MovePosition(kPosSamples, &where, kMoveFromStart)) << engine->LastErrorText();
    ASSERT_EQ(1, engine->StartPlayback()) << engine->LastErrorText();
    const size_t want = std::min<size_t>(4 * buffer, length - target);
    std::vector<uint32_t> got;
    ASSERT_TRUE(WaitFor([&] {
      got.clear();
      for (const auto& b : control->Submitted()) {
        auto f = AsFrames(b);
        got.insert(got.end(), f.begin(), f.end());
      }
      return got.size() >= want;
    }));
    ASSERT_EQ(1, engine->StopPlayback());
    if (target == length - 1) {
      EXPECT_EQ(got.size(), 1u);
    }
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(want), all.begin() + target));
  }
  // One past the last frame is out of bounds.
  PlayPosition where{};
  where.samples = length;
  EXPECT_EQ(0, engine->MovePosition(kPosSamples, &where, kMoveFromStart));
}

INSTANTIATE_TEST_SUITE_P(World, EngineSeeks, ::testing::ValuesIn(kSeekCases), [](const auto& info) {
  std::string n = info.param.file;
  for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// --- Chains whose links share a serial number -----------------------------------------------

struct ChainCase {
  const char* chain;
  const char* firstLink;
};

// The second link within the head the decoder checks, starting near the end, and far from
// both (found from the page numbers).
const ChainCase kChains[] = {
    {"world_chain_short_long.ogg", "world_vorbis_link3.ogg"},
    {"world_chain_long_short.ogg", "world_vorbis_link1.ogg"},
    {"world_chain_long_long.ogg", "world_vorbis_link1.ogg"},
    {"world_chain_twice.ogg", "world_vorbis_link1.ogg"},
};

class SharedSerialChains : public ::testing::TestWithParam<ChainCase> {};

TEST_P(SharedSerialChains, PlayTheirFirstLinkWithItsLengthAndSeeks) {
  const ChainCase& c = GetParam();
  Opened link(ReadFileBytes(FixturePath(c.firstLink)), 2);
  ASSERT_EQ(link.attach, 1);
  const Decoded want = DecodeAll(*link.dec);
  Opened chain(ReadFileBytes(FixturePath(c.chain)), 2);
  ASSERT_EQ(chain.attach, 1) << std::string(Text(*chain.dec).begin(), Text(*chain.dec).end());
  const uint32_t length = link.dec->QueryFormat()->length;
  EXPECT_EQ(chain.dec->QueryFormat()->length, length);
  // Seeks before the first full decode, so that nothing is known of the chain but its open.
  Lcg rng{42};
  for (int i = 0; i < 5; ++i) {
    const uint32_t n = rng.Next() % length;
    ASSERT_EQ(chain.dec->SeekSample(n), 1) << n;
    Decoded d = DecodeAll(*chain.dec);
    ASSERT_EQ(d.Frames(), length - n) << n;
    EXPECT_TRUE(std::equal(d.samples.begin(), d.samples.end(), want.samples.begin() + 2 * static_cast<long>(n))) << n;
  }
  ASSERT_EQ(chain.dec->SeekSample(0), 1);
  Decoded d = DecodeAll(*chain.dec);
  EXPECT_EQ(d.lastResult, kDecodeEnd);
  EXPECT_TRUE(d.samples == want.samples);
}

INSTANTIATE_TEST_SUITE_P(World, SharedSerialChains, ::testing::ValuesIn(kChains), [](const auto& info) {
  std::string n = info.param.chain;
  for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// A chain made by cat of the same small file: the head alone shows the second link.
TEST(SharedSerialChains, ConcatenatedCopiesPlayOneCopy) {
  auto once = ReadFileBytes(FixturePath("vorbis_q3.ogg"));
  auto twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  Opened a(once, 2), b(twice, 2);
  ASSERT_EQ(a.attach, 1);
  ASSERT_EQ(b.attach, 1);
  EXPECT_EQ(b.dec->QueryFormat()->length, a.dec->QueryFormat()->length);
  EXPECT_TRUE(DecodeAll(*b.dec).samples == DecodeAll(*a.dec).samples);
}

}  // namespace
}  // namespace lyra::test::world
