// Growing memory streams: fed in random block sizes from another thread while they
// play, they reach the device exactly as the file does; the refusals on such a stream.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "extras_support.h"

namespace lyra::test {
namespace {

struct FeedCase {
  const char* fixture;
  int format;     // of the memory stream
  bool raw;       // feed only the WAVE file's sample bytes, as raw PCM
  int copy;       // the engine copies the blocks
};

// Returns where the sample bytes start, or 0 when there is no data chunk. The search starts after
// the 12-byte RIFF header and moves byte by byte; a hit at 36 gives 44, past the id and the size
// field. The loop bound keeps both the comparison and the result inside the vector.
size_t DataOffset(const std::vector<uint8_t>& wav) {
  for (size_t i = 12; i + 8 <= wav.size(); ++i)
    if (std::memcmp(&wav[i], "data", 4) == 0) return i + 8;
  return 0;
}

class GrowingStream : public ::testing::TestWithParam<FeedCase> {};

// This thread opens the stream with its first bytes and starts playback, a feeder thread supplies
// the rest and the end mark, and the frames that reached the manual device are compared with a
// separate decode of the file.
TEST_P(GrowingStream, FedInRandomBlocksFromAnotherThreadItPlaysWhatTheFilePlays) {
  const FeedCase& c = GetParam();
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine = MakeManualEngine(&control);
  ASSERT_TRUE(engine);
  const std::string path = FixturePath(c.fixture);
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty());
  // Raw PCM has no header to parse, so that case opens with a null pointer and no bytes at all.
  if (c.raw) {
    const size_t at = DataOffset(bytes);
    ASSERT_GT(at, 0u);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(at));
  }
  // The header (if any; AC-3 and AAC: the first frame; FLAC: the metadata, in Ogg with
  // the pages the library reads ahead; Vorbis: the three header packets; Opus: the header
  // pages and the first audio page, which opusenc fills with up to a second) comes with
  // the open; the rest follows in blocks of 1..3000.
  const size_t first = c.raw                        ? 0
                       : c.format == 6 || c.format == 10 ? 32768
                       : c.format == 5 || c.format == 2 ? 16384
                       : c.format >= 7 || c.format == 1 ? 4096
                                                      : 512;
  ASSERT_EQ(1, engine->OpenMemoryStream(c.copy, 1, first ? bytes.data() : nullptr,
                                        static_cast<uint32_t>(first), c.format))
      << engine->LastErrorText();
  // Something must be left to feed: this also guarantees that blocks is not empty when its last
  // entry is used at the end.
  ASSERT_LT(first, bytes.size());
  // The fixed seed gives the same block sizes on each run, so a failure can be repeated. The
  // minimum shortens the last block to what is left.
  std::mt19937 random(1234);
  std::vector<std::pair<size_t, size_t>> blocks;
  for (size_t at = first; at < bytes.size();) {
    const size_t n = std::min(bytes.size() - at, static_cast<size_t>(1 + random() % 3000));
    blocks.emplace_back(at, n);
    at += n;
  }
  control->StartAutoComplete();
  // Playback starts before the feeder exists. In the raw case nothing has been given yet, so the
  // engine has to wait for data instead of taking an empty queue for the end.
  ASSERT_EQ(1, engine->StartPlayback()) << engine->LastErrorText();
  std::atomic<int> fed{0};
  std::thread feeder([&] {
    std::mt19937 pause(99);
    std::vector<std::vector<uint8_t>> copies;  // each block's own memory, freed at once in copy mode
    for (const auto& [at, n] : blocks) {
      int ok;
      // In copy mode the piece dies at the end of this scope, so a pointer kept by the engine
      // would dangle. Otherwise the engine gets addresses inside bytes, which must not be resized
      // or freed while blocks are queued.
      if (c.copy) {
        std::vector<uint8_t> piece(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
        ok = engine->FeedMemoryStream(piece.data(), static_cast<uint32_t>(n));
      } else {
        ok = engine->FeedMemoryStream(bytes.data() + at, static_cast<uint32_t>(n));
      }
      // A successful feed returns 1, so the sum equals the number of blocks only if each was
      // accepted.
      fed.fetch_add(ok);
      // About one block in sixteen is followed by a short pause, which varies the timing between
      // feeding and playing.
      if (pause() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // A null block of length 0 marks the end. Without it the stream would stay open for more data
    // and the wait for the stop below would time out.
    engine->FeedMemoryStream(nullptr, 0);
  });
  // Meanwhile the load can be read from here.
  MemoryStreamLoad load;
  // The figures depend on timing, so they are not checked here; the point is that the call may
  // overlap with feeding.
  engine->QueryMemoryStreamLoad(&load);
  feeder.join();
  EXPECT_EQ(static_cast<int>(blocks.size()), fed.load());
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 20000));
  control->StopAutoComplete();
  std::vector<uint32_t> expected;
  if (c.raw) {
    // One frame is 4 bytes, 16-bit stereo, and an incomplete frame at the end is dropped: 1003
    // bytes would give 250 frames.
    expected.resize(bytes.size() / 4);
    std::memcpy(expected.data(), bytes.data(), expected.size() * 4);
  } else {
    expected = DecodeAll(path, c.format);
  }
  const auto got = SubmittedFrames(*control);
  // The length is checked first for a readable message; comparing inside EXPECT_TRUE keeps the
  // vectors out of the output.
  ASSERT_EQ(expected.size(), got.size());
  EXPECT_TRUE(expected == got);
  // Everything was used up.
  engine->QueryMemoryStreamLoad(&load);
  EXPECT_EQ(0u, load.blocks);
  EXPECT_EQ(0u, load.bytes);
  // This tells something only in referenced mode; in copy mode the engine was handed the address
  // of the piece, not this one.
  EXPECT_EQ(0, engine->IsBlockStillQueued(bytes.data() + blocks.back().first));
}

INSTANTIATE_TEST_SUITE_P(Formats, GrowingStream,
                         ::testing::Values(FeedCase{"eng_noise_44k.wav", 3, false, 0},
                                           FeedCase{"eng_noise_44k.wav", 3, false, 1},
                                           FeedCase{"eng_quarter_mono_22k.wav", 3, false, 1},
                                           FeedCase{"eng_noise_44k.wav", 4, true, 0},
                                           FeedCase{"ac3_stereo_48k.ac3", 7, false, 0},
                                           FeedCase{"ac3_stereo_48k.ac3", 7, false, 1},
                                           FeedCase{"aac_lc_stereo_44k.aac", 8, false, 0},
                                           FeedCase{"ext_b.aac", 8, false, 1},
                                           FeedCase{"aac_lc_id3v2.aac", 8, false, 1},
                                           FeedCase{"aac_lc_stereo_16k.aac", 8, false, 0},
                                           FeedCase{"ext_b.flac", 5, false, 0},
                                           FeedCase{"flac_s24.flac", 5, false, 1},
                                           FeedCase{"ext_b.oga", 6, false, 1},
                                           FeedCase{"vorbis_cbr.ogg", 2, false, 0},
                                           FeedCase{"vorbis_chained.ogg", 2, false, 1},
                                           FeedCase{"eng_tone.mp3", 1, false, 0},
                                           FeedCase{"ext_b.mp3", 1, false, 1},
                                           FeedCase{"formats/stereo.opus", 10, false, 0},
                                           FeedCase{"formats/chained.opus", 10, false, 1}),
                         [](const ::testing::TestParamInfo<FeedCase>& i) {
                           // The order of the tests matters: 10, 7 and 8 must come before the >= 5
                           // branch, or they would be named flac. The index keeps names unique, as
                           // gtest demands: the first rows become wave_referenced0, wave_copied1
                           // and wave_copied2.
                           return std::string(i.param.raw ? "raw" : i.param.format == 10 ? "opus" : i.param.format == 7 ? "ac3" : i.param.format == 8 ? "aac" : i.param.format >= 5 ? "flac" : i.param.format == 2 ? "vorbis" : i.param.format == 1 ? "mpeg" : "wave") + (i.param.copy ? "_copied" : "_referenced") +
                                  std::to_string(i.index);
                         });

// One engine goes through all the steps, so their order counts: failed opens first, then refusals
// on an open stream, then the end mark, playback and close.
TEST(GrowingStreamRefusals, WhatAGrowingStreamDoesNotDo) {
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine = MakeManualEngine(&control);
  ASSERT_TRUE(engine);
  std::vector<uint8_t> bytes = ReadFileBytes(FixturePath("eng_noise_44k.wav"));
  ASSERT_EQ(0, engine->OpenMemoryStream(1, 1, bytes.data(), 512, 0));
  EXPECT_STREQ("Unknown file format.", engine->LastErrorText());
  // The failed open left no stream behind, so feeding is refused as well.
  EXPECT_EQ(0, engine->FeedMemoryStream(bytes.data(), 10));
  EXPECT_STREQ("Stream is closed.", engine->LastErrorText());
  // A header that is not among the first bytes.
  EXPECT_EQ(0, engine->OpenMemoryStream(1, 1, bytes.data(), 10, 3));
  EXPECT_STREQ("WaveDecoder: This is not valid WAVE stream.", engine->LastErrorText());
  // Opened by reference, so the block can be asked for by its own address on the next line.
  ASSERT_EQ(1, engine->OpenMemoryStream(0, 1, bytes.data(), 512, 3));
  EXPECT_EQ(1, engine->IsBlockStillQueued(bytes.data()));
  ASSERT_EQ(1, engine->FeedMemoryStream(bytes.data() + 512, 1000));
  MemoryStreamLoad load;
  engine->QueryMemoryStreamLoad(&load);
  // The first block still counts although its header is used up, because its sample bytes are
  // waiting.
  EXPECT_EQ(2u, load.blocks);
  EXPECT_EQ(512u - 44u + 1000u, load.bytes);  // the header is consumed at the open
  PlayPosition p{};
  p.samples = 10;
  // The seek is refused with the decoder's text, while the calls after it get the engine's own.
  EXPECT_EQ(0, engine->MovePosition(kPosSamples, &p, kMoveFromStart));
  EXPECT_STREQ("WaveDecoder: Seek is not supported on managed stream.", engine->LastErrorText());
  EXPECT_EQ(0, engine->SetBackwardPlayback(1));
  EXPECT_STREQ("This function is not supported on managed stream.", engine->LastErrorText());
  PlayPosition q{};
  q.samples = 100;
  EXPECT_EQ(0, engine->StartRangePlayback(kPosSamples, &p, kPosSamples, &q, 1, 0));
  EXPECT_STREQ("This function is not supported on managed stream.", engine->LastErrorText());
  EXPECT_EQ(0, engine->QueueFile(FixturePath("ext_b.wav").c_str(), 1000));
  EXPECT_STREQ("This function is not supported on managed stream.", engine->LastErrorText());
  ASSERT_EQ(1, engine->FeedMemoryStream(nullptr, 0));
  EXPECT_EQ(0, engine->FeedMemoryStream(bytes.data() + 1512, 10));  // after the end
  EXPECT_STREQ("Invalid function parameters.", engine->LastErrorText());
  // It plays what was fed, then ends.
  control->StartAutoComplete();
  ASSERT_EQ(1, engine->StartPlayback());
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }));
  control->StopAutoComplete();
  // 1468 sample bytes make 367 frames. The full count also shows that the refused seek and range
  // moved nothing.
  EXPECT_EQ((1512u - 44u) / 4, SubmittedFrames(*control).size());
  EXPECT_EQ(1, engine->CloseStream());
  EXPECT_EQ(0, engine->IsBlockStillQueued(bytes.data()));
}

struct DamagedCase {
  const char* fixture;
  int format;
  size_t head;  // bytes given at the open
};

class DamagedGrowingStream : public ::testing::TestWithParam<DamagedCase> {};

// Garbage, a cut stream and flipped bits after a valid start: the playback ends by itself
// once the end is marked, with no hang and no crash.
TEST_P(DamagedGrowingStream, EndsByItselfAfterTheEndMark) {
  const DamagedCase& c = GetParam();
  std::vector<uint8_t> good = ReadFileBytes(FixturePath(c.fixture));
  // At least one byte must follow the head, since the bit flips below take a remainder by the size
  // of the rest.
  ASSERT_GT(good.size(), c.head);
  std::mt19937 random(7);
  for (int variant = 0; variant < 3; ++variant) {
    // A new engine for each variant, so that no state from one damaged stream reaches the next.
    std::shared_ptr<ManualWaveOutControl> control;
    EnginePtr engine = MakeManualEngine(&control);
    ASSERT_TRUE(engine);
    std::vector<uint8_t> rest(good.begin() + static_cast<long>(c.head), good.end());
    if (variant == 0) {
      for (auto& b : rest) b = static_cast<uint8_t>(random());
    } else if (variant == 1) {
      rest.resize(rest.size() / 3);
    } else {
      // Flips 200 single bits at random places; a bit that is hit twice returns to its old value.
      for (int k = 0; k < 200; ++k) rest[random() % rest.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    // The head is intact, so the open must succeed and the damage is met only during playback.
    ASSERT_EQ(1, engine->OpenMemoryStream(1, 1, good.data(), static_cast<uint32_t>(c.head), c.format))
        << engine->LastErrorText();
    control->StartAutoComplete();
    ASSERT_EQ(1, engine->StartPlayback());
    // Blocks of 5000 with a shorter last one: 12000 bytes go as 5000, 5000 and 2000. The results
    // are ignored, as only the ending is tested.
    for (size_t at = 0; at < rest.size(); at += 5000)
      engine->FeedMemoryStream(rest.data() + at, static_cast<uint32_t>(std::min<size_t>(5000, rest.size() - at)));
    engine->FeedMemoryStream(nullptr, 0);
    EXPECT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 20000)) << "variant " << variant;
    control->StopAutoComplete();
  }
}

// The format number alone serves as the name because each format has one row; a second row for a
// format would need a longer name.
INSTANTIATE_TEST_SUITE_P(Formats, DamagedGrowingStream,
                         ::testing::Values(DamagedCase{"ext_b.wav", 3, 512}, DamagedCase{"ext_b.ac3", 7, 4096},
                                           DamagedCase{"ext_b.aac", 8, 4096}, DamagedCase{"ext_b.flac", 5, 16384},
                                           DamagedCase{"ext_b.oga", 6, 32768}, DamagedCase{"vorbis_cbr.ogg", 2, 16384},
                                           DamagedCase{"ext_b.mp3", 1, 4096}, DamagedCase{"formats/mono.opus", 10, 16384}),
                         [](const ::testing::TestParamInfo<DamagedCase>& i) { return "format" + std::to_string(i.param.format); });

}  // namespace
}  // namespace lyra::test
