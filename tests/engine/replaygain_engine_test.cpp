// Level matching in the engine: the gain each tag asks for is what plays (RMS of the
// output file against the same file played with the mode off), track against album,
// clipping prevention, the change of gain on the exact first frame of a gapless
// follower, and the operations' ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine_test_util.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

class ReplayGainEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    e = MakeEngine();
    ASSERT_TRUE(e);
  }
  void TearDown() override {
    e.reset();
    fs::remove_all(dir);
  }

  // The 16-bit stereo samples the engine plays for source (and the files queued after it),
  // taken from its WAVE output file; empty with the failure traced.
  std::vector<int16_t> Play(const std::string& source, const std::vector<std::string>& queued = {}) {
    const std::string out = dir + "/out.wav";
    fs::remove(out);
    if (!e->LoadFile(source.c_str(), 1000)) {
      ADD_FAILURE() << "load: " << e->LastErrorText();
      return {};
    }
    for (const std::string& q : queued) {
      if (!e->QueueFile(q.c_str(), 1000)) {
        ADD_FAILURE() << "queue: " << e->LastErrorText();
        return {};
      }
    }
    if (!e->SetOutputFile(out.c_str(), kEncoderFormatWave, 0) || !e->StartPlayback()) {
      ADD_FAILURE() << "start: " << e->LastErrorText();
      return {};
    }
    if (!WaitFor([&] { return Stopped(e.get()); }, 60000)) {
      ADD_FAILURE() << "never ended";
      return {};
    }
    status = Status(e.get());  // before the stop: the applied gain stays readable
    e->StopPlayback();
    const auto bytes = ReadFileBytes(out);
    if (bytes.size() < 44) {
      ADD_FAILURE() << "no output";
      return {};
    }
    std::vector<int16_t> s((bytes.size() - 44) / 2);
    std::memcpy(s.data(), bytes.data() + 44, s.size() * 2);
    return s;
  }

  static double Rms(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
    double sum = 0;
    to = std::min(to, s.size());
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
  }
  static size_t FullScale(const std::vector<int16_t>& s) {
    size_t n = 0;
    for (int16_t v : s) n += (v >= 32767 || v <= -32767) ? 1 : 0;
    return n;
  }

  std::string dir;
  EnginePtr e;
  PlaybackStatus status{};
};

TEST_F(ReplayGainEngine, TheGainOfEachTagIsWhatPlays) {
  double lame = 0;
  {
    std::ifstream in(FixturePath("rg_lame_gain.txt"));
    ASSERT_TRUE(in >> lame);
  }
  struct Row {
    const char* fixture;
    int mode;
    int preamp;    // hundredths of dB
    int untagged;  // hundredths of dB
    double db;     // expected
    int basis;
  };
  const Row rows[] = {
      {"rg_xiph.flac", kReplayGainTrack, 0, 0, -6.48, kReplayGainBasisTrack},
      {"rg_xiph.flac", kReplayGainAlbum, 0, 0, 1.25, kReplayGainBasisAlbum},
      {"rg_xiph.flac", kReplayGainTrack, -300, 0, -9.48, kReplayGainBasisTrack},
      {"rg_xiph.flac", kReplayGainAlbum, 250, 0, 3.75, kReplayGainBasisAlbum},
      {"rg_album_only.flac", kReplayGainTrack, 0, 0, -2.0, kReplayGainBasisAlbum},
      {"rg_xiph.ogg", kReplayGainAlbum, 0, 0, -3.10, kReplayGainBasisTrack},
      {"rg_txxx.mp3", kReplayGainTrack, 0, 0, -7.25, kReplayGainBasisTrack},
      {"rg_txxx.mp3", kReplayGainAlbum, 0, 0, -8.5, kReplayGainBasisAlbum},
      {"rg_lame.mp3", kReplayGainTrack, 0, 0, lame, kReplayGainBasisTrack},
      // No tags: the untagged gain, never the preamp; malformed values are no tags.
      {"rg_plain.flac", kReplayGainTrack, 500, -400, -4.0, kReplayGainBasisUntagged},
      {"rg_bad1.flac", kReplayGainAlbum, 0, 300, 3.0, kReplayGainBasisUntagged},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.fixture) + " mode " + std::to_string(r.mode) + " preamp " +
                 std::to_string(r.preamp));
    ASSERT_EQ(1, e->SetReplayGainMode(kReplayGainOff));
    const auto plain = Play(FixturePath(r.fixture));
    EXPECT_EQ(status.replayGainBasis, kReplayGainBasisNone);
    EXPECT_EQ(status.replayGainHundredthsDb, 0);
    ASSERT_EQ(1, e->SetReplayGainMode(r.mode));
    ASSERT_EQ(1, e->SetReplayGainPreamp(r.preamp));
    ASSERT_EQ(1, e->SetUntaggedGain(r.untagged));
    const auto gained = Play(FixturePath(r.fixture));
    ASSERT_EQ(gained.size(), plain.size());
    ASSERT_GT(plain.size(), 0u);
    EXPECT_NEAR(20 * std::log10(Rms(gained) / Rms(plain)), r.db, 0.05);
    EXPECT_EQ(status.replayGainHundredthsDb, std::lround(r.db * 100));
    EXPECT_EQ(status.replayGainBasis, r.basis);
    e->SetReplayGainPreamp(0);
    e->SetUntaggedGain(0);
  }
}

TEST_F(ReplayGainEngine, NoGainIsBitExact) {
  const auto off = Play(FixturePath("rg_xiph.flac"));
  ASSERT_FALSE(off.empty());
  EXPECT_EQ(off, Play(FixturePath("rg_xiph.flac")));  // off stays off across streams
  ASSERT_EQ(1, e->SetReplayGainMode(kReplayGainTrack));
  // An untagged file at 0 dB passes untouched.
  ASSERT_EQ(1, e->SetReplayGainMode(kReplayGainOff));
  const auto plainOff = Play(FixturePath("rg_plain.flac"));
  ASSERT_EQ(1, e->SetReplayGainMode(kReplayGainAlbum));
  EXPECT_EQ(Play(FixturePath("rg_plain.flac")), plainOff);
  EXPECT_EQ(status.replayGainBasis, kReplayGainBasisUntagged);
}

TEST_F(ReplayGainEngine, AHighGainNeverReachesFullScale) {
  const auto source = Play(FixturePath("rg_peaky.flac"));
  ASSERT_FALSE(source.empty());
  const size_t sourceFull = FullScale(source);
  ASSERT_EQ(1, e->SetReplayGainMode(kReplayGainTrack));
  ASSERT_EQ(1, e->SetReplayGainPreamp(1500));  // +15 dB on top of the tag's +15 dB
  // The peak is known: the gain is held to what the peak allows, the clicks stay short of
  // full scale and the level still rises as far as it may.
  const auto limited = Play(FixturePath("rg_peaky.flac"));
  ASSERT_EQ(limited.size(), source.size());
  EXPECT_LE(FullScale(limited), sourceFull);
  int16_t sourceMax = 0, limitedMax = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    sourceMax = std::max<int16_t>(sourceMax, static_cast<int16_t>(std::abs(source[i])));
    limitedMax = std::max<int16_t>(limitedMax, static_cast<int16_t>(std::abs(limited[i])));
  }
  EXPECT_LT(limitedMax, 32767);
  EXPECT_GT(limitedMax, 32700);
  EXPECT_LT(status.replayGainHundredthsDb, 3000);
  EXPECT_NEAR(status.replayGainHundredthsDb / 100.0, 20 * std::log10(32766.0 / sourceMax), 0.02);
  // Without a peak the full gain applies and the soft limiter bends the clicks: the quiet
  // tone before them rises by the whole 15 dB, nothing reaches full scale.
  ASSERT_EQ(1, e->SetReplayGainPreamp(0));
  const auto bent = Play(FixturePath("rg_peaky_nopeak.flac"));
  ASSERT_EQ(bent.size(), source.size());
  EXPECT_LE(FullScale(bent), sourceFull);
  EXPECT_EQ(status.replayGainHundredthsDb, 1500);
  EXPECT_NEAR(20 * std::log10(Rms(bent, 0, 2 * 20000) / Rms(source, 0, 2 * 20000)), 15.0, 0.05);
}

TEST_F(ReplayGainEngine, TheGainChangesOnTheFirstFrameOfTheNextStream) {
  const std::string a = FixturePath("rg_seam_a.flac"), b = FixturePath("rg_seam_b.flac");
  const auto plainA = DecodeAll(a, 5), plainB = DecodeAll(b, 5);
  ASSERT_FALSE(plainA.empty());
  ASSERT_FALSE(plainB.empty());
  ASSERT_NE(plainA.size() % 2205, 0u);  // the seam falls inside a 50 ms block
  ASSERT_EQ(1, e->SetReplayGainMode(kReplayGainTrack));
  const auto out = Play(a, {b});
  ASSERT_EQ(out.size(), 2 * (plainA.size() + plainB.size()));
  const double fa = std::pow(10.0, -6.02 / 20), fb = std::pow(10.0, -12.04 / 20);
  size_t firstWrong = SIZE_MAX;
  for (size_t f = 0; f < plainA.size() + plainB.size() && firstWrong == SIZE_MAX; ++f) {
    const bool inA = f < plainA.size();
    const uint32_t frame = inA ? plainA[f] : plainB[f - plainA.size()];
    const double k = inA ? fa : fb;
    for (int c = 0; c < 2; ++c) {
      const auto v = static_cast<int16_t>(frame >> (16 * c));
      if (out[2 * f + c] != static_cast<int16_t>(std::lround(v * k))) firstWrong = f;
    }
  }
  EXPECT_EQ(firstWrong, SIZE_MAX) << "first frame off its stream's gain (seam at " << plainA.size() << ")";
  EXPECT_EQ(status.replayGainHundredthsDb, -1204);
}

// While the next stream's blocks already wait in the ring, the status still shows the gain
// of the one being heard; it changes when the device reaches the next stream.
TEST_F(ReplayGainEngine, TheStatusFollowsTheStreamHeard) {
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr manual = MakeManualEngine(&control);
  ASSERT_TRUE(manual);
  ASSERT_EQ(1, manual->ChangeEngineSetting(kSettingBufferMilliseconds, 3000));  // the pair fits in the ring
  ASSERT_EQ(1, manual->SetReplayGainMode(kReplayGainTrack));
  ASSERT_EQ(1, manual->LoadFile(FixturePath("rg_seam_a.flac").c_str(), 1000));
  ASSERT_EQ(1, manual->QueueFile(FixturePath("rg_seam_b.flac").c_str(), 1000));
  ASSERT_EQ(1, manual->StartPlayback());
  // 0.74 s and 0.5 s in 50 ms buffers: 25 of them, the last few B's.
  ASSERT_TRUE(control->WaitForQueued(25, 10000));
  PlaybackStatus s = Status(manual.get());
  EXPECT_EQ(s.streamIndex, 0);
  EXPECT_EQ(s.replayGainHundredthsDb, -602);
  EXPECT_EQ(s.replayGainBasis, kReplayGainBasisTrack);
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(control->CompleteNext());  // past A's last buffer
  ASSERT_TRUE(WaitFor([&] { return Status(manual.get()).streamIndex == 1; }));
  EXPECT_EQ(Status(manual.get()).replayGainHundredthsDb, -1204);
  control->StartAutoComplete();
  EXPECT_TRUE(WaitFor([&] { return Stopped(manual.get()); }));
  control->StopAutoComplete();
}

TEST_F(ReplayGainEngine, SettingsRangesAndKeeping) {
  EXPECT_EQ(e->QueryReplayGainMode(), kReplayGainOff);
  for (int bad : {-1, 3, 100}) {
    EXPECT_EQ(0, e->SetReplayGainMode(bad));
    EXPECT_STREQ(e->LastErrorText(), "Invalid function parameters.");
  }
  EXPECT_EQ(0, e->SetReplayGainPreamp(1501));
  EXPECT_EQ(0, e->SetReplayGainPreamp(-1501));
  EXPECT_EQ(0, e->SetUntaggedGain(2000));
  EXPECT_EQ(e->QueryReplayGainPreamp(), 0);
  EXPECT_EQ(e->QueryUntaggedGain(), 0);
  ASSERT_EQ(1, e->SetReplayGainMode(kReplayGainAlbum));
  ASSERT_EQ(1, e->SetReplayGainPreamp(-1500));
  ASSERT_EQ(1, e->SetUntaggedGain(1500));
  EXPECT_STREQ(e->LastErrorText(), "No error.");
  ASSERT_EQ(1, e->LoadFile(FixturePath("rg_xiph.flac").c_str(), 1000));
  ASSERT_EQ(1, e->LoadFile(FixturePath("rg_plain.flac").c_str(), 1000));
  EXPECT_EQ(e->QueryReplayGainMode(), kReplayGainAlbum);
  EXPECT_EQ(e->QueryReplayGainPreamp(), -1500);
  EXPECT_EQ(e->QueryUntaggedGain(), 1500);
}

}  // namespace
}  // namespace lyra::test
