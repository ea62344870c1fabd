// A file cut short or deleted while it is mapped: reading a page past the new end of a
// file raises SIGBUS, which must end the stream (as a decoder failure), not the player.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/MappedFile.h"
#include "engine/engine_test_util.h"

using namespace lyra;
using namespace lyra::test;

namespace {

std::string CopyFixture(const std::string& dir, const std::string& name) {
  const std::string to = dir + "/" + name.substr(name.rfind('/') + 1);
  EXPECT_TRUE(WriteFileBytes(to, ReadFileBytes(FixturePath(name)))) << name;
  return to;
}

size_t SubmittedFrames(const ManualWaveOutControl& out) {
  size_t bytes = 0;
  for (const auto& b : out.Submitted()) bytes += b.size();
  return bytes / 4;
}

uint8_t ReadByte(const uint8_t* p) { return *static_cast<const volatile uint8_t*>(p); }

}  // namespace

TEST(MappedFileTruncation, ReadsPastTheNewEndGiveZerosAndMarkTheMappingDamaged) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/pattern.bin";
  std::vector<uint8_t> bytes(256 * 1024);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1) | 1;
  ASSERT_TRUE(WriteFileBytes(path, bytes));

  MappedFile file;
  ASSERT_TRUE(file.Open(path));
  ASSERT_TRUE(file.Guarded());
  EXPECT_FALSE(file.Damaged());
  EXPECT_EQ(ReadByte(file.Data() + 200000), bytes[200000]);  // page is in the cache now

  ASSERT_EQ(::truncate(path.c_str(), 5000), 0);
  EXPECT_EQ(ReadByte(file.Data() + 100), bytes[100]);  // still in the file: no fault
  EXPECT_FALSE(file.Damaged());
  EXPECT_EQ(ReadByte(file.Data() + 200000), 0);  // faulted, repaired with zeros
  EXPECT_TRUE(file.Damaged());
  // Everything after the faulting page reads as zeros without another fault; the part
  // of the file that is left is untouched.
  EXPECT_EQ(ReadByte(file.Data() + bytes.size() - 1), 0);
  EXPECT_EQ(ReadByte(file.Data() + 4000), bytes[4000]);

  // Another mapping is not affected, and a fresh one is not damaged.
  MappedFile other;
  ASSERT_TRUE(other.Open(path));
  EXPECT_FALSE(other.Damaged());
  EXPECT_EQ(ReadByte(other.Data() + 4000), bytes[4000]);
  file.Close();
  EXPECT_FALSE(file.Damaged());
}

TEST(MappedFileTruncationDeathTest, ABusErrorOutsideOurMappingsStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/foreign.bin";
  ASSERT_TRUE(WriteFileBytes(path, std::vector<uint8_t>(65536, 1)));
  EXPECT_DEATH(
      {
        MappedFile guarded;  // installs the handler
        if (!guarded.Open(path)) std::_Exit(0);
        const int fd = ::open(path.c_str(), O_RDONLY);
        void* p = ::mmap(nullptr, 65536, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED || ::truncate(path.c_str(), 10) != 0) std::_Exit(0);
        std::fprintf(stderr, "read %d\n", ReadByte(static_cast<const uint8_t*>(p) + 40000));
        std::_Exit(0);  // not reached: the fault is passed on to the default action
      },
      "");
}

// Each fixture is played on the hand-driven device; once the ring is full the file is
// cut to 4 KB. The stream must end early, as a failure, with the process alive and the
// engine usable for the next file.
struct TruncCase {
  const char* fixture;
  uint32_t fullFrames;  // frames of the whole stream, roughly
};
void PrintTo(const TruncCase& c, std::ostream* os) { *os << c.fixture; }

class TruncatedWhilePlaying : public ::testing::TestWithParam<TruncCase> {};

TEST_P(TruncatedWhilePlaying, StreamEndsAsAFailureAndTheEngineCarriesOn) {
  const TruncCase& c = GetParam();
  const std::string dir = MakeTempDir();
  const std::string path = CopyFixture(dir, c.fixture);
  std::shared_ptr<ManualWaveOutControl> out;
  EnginePtr e = MakeManualEngine(&out);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->LoadFile(path.c_str(), kFormatAuto), 1) << e->LastErrorText();
  ASSERT_EQ(e->StartPlayback(), 1) << e->LastErrorText();
  ASSERT_TRUE(out->WaitForQueued(EngineProbe::OutputBufferCount(*e), 5000));

  ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
  out->StartAutoComplete();
  ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }, 20000)) << "playback did not end";
  out->StopAutoComplete();
  const size_t played = SubmittedFrames(*out);
  EXPECT_LT(played, c.fullFrames / 2) << "the stream went on past the cut";
  EXPECT_EQ(Position(e.get()).samples, 0u);  // ended and rewound
  EXPECT_EQ(e->CloseStream(), 1);

  // The engine plays the next file normally.
  out->ClearSubmitted();
  ASSERT_EQ(e->LoadFile(FixturePath(c.fixture).c_str(), kFormatAuto), 1) << e->LastErrorText();
  out->StartAutoComplete();
  ASSERT_EQ(e->StartPlayback(), 1);
  ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }, 20000));
  out->StopAutoComplete();
  EXPECT_GT(SubmittedFrames(*out), c.fullFrames * 9 / 10);
  EXPECT_EQ(e->CloseStream(), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, TruncatedWhilePlaying,
                         ::testing::Values(TruncCase{"eng_10s_44k.wav", 441000},
                                           TruncCase{"mp3/plain_s44.mp3", 132300},
                                           TruncCase{"flac_s16.flac", 132300},
                                           TruncCase{"vorbis_q3.ogg", 176400},
                                           TruncCase{"oggflac_s16.oga", 132300},
                                           TruncCase{"ac3_stereo_48k.ac3", 144000},
                                           TruncCase{"aac_lc_stereo_44k.aac", 132300}),
                         [](const auto& info) {
                           std::string n = info.param.fixture;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Deleting the file while it plays is harmless: the mapping keeps its pages.
TEST(DeletedWhilePlaying, PlaysToTheEnd) {
  const std::string dir = MakeTempDir();
  const std::string path = CopyFixture(dir, "eng_10s_44k.wav");
  std::shared_ptr<ManualWaveOutControl> out;
  EnginePtr e = MakeManualEngine(&out);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->LoadFile(path.c_str(), kFormatAuto), 1) << e->LastErrorText();
  ASSERT_EQ(e->StartPlayback(), 1);
  ASSERT_TRUE(out->WaitForQueued(EngineProbe::OutputBufferCount(*e), 5000));
  ASSERT_EQ(::unlink(path.c_str()), 0);
  out->StartAutoComplete();
  ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }, 20000));
  out->StopAutoComplete();
  EXPECT_EQ(SubmittedFrames(*out), 441000u);
  EXPECT_EQ(e->CloseStream(), 1);
}

// A seek made after the cut reads the lost pages on the caller's thread (the decoders
// look for a frame there): the caller goes on, and the stream still ends as a failure.
TEST(TruncatedThenSeeked, SeekPastTheCutEndsTheStreamToo) {
  for (const char* fixture : {"eng_10s_44k.wav", "mp3/plain_s44.mp3", "flac_s16.flac", "vorbis_q3.ogg"}) {
    SCOPED_TRACE(fixture);
    const std::string dir = MakeTempDir();
    const std::string path = CopyFixture(dir, fixture);
    std::shared_ptr<ManualWaveOutControl> out;
    EnginePtr e = MakeManualEngine(&out);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->LoadFile(path.c_str(), kFormatAuto), 1) << e->LastErrorText();
    StreamProperties props{};
    e->QueryStreamProperties(&props);
    ASSERT_EQ(e->StartPlayback(), 1);
    ASSERT_TRUE(out->WaitForQueued(EngineProbe::OutputBufferCount(*e), 5000));
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    PlayPosition at{};
    at.samples = props.lengthSamples / 10 * 7;
    e->MovePosition(kPosSamples, &at, kMoveFromStart);  // may succeed or fail; must return
    out->StartAutoComplete();
    ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }, 20000)) << "playback did not end";
    out->StopAutoComplete();
    EXPECT_LT(SubmittedFrames(*out), props.lengthSamples / 2);
    EXPECT_EQ(e->CloseStream(), 1);
  }
}
