// Header walks through a long file (the frame count of a variable MP3, the frame index a
// deep seek grows, the AAC and AC-3 frame scans) leave only a window of the mapping in
// the resident set, not the part of the file they passed. The measure is the Rss of the
// mapping itself (/proc/self/smaps) right after the decoder's seek returns, with nothing
// else dropping pages: the decoder is driven directly, not through the engine.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixtures.h"
#include "decoders/BlockQueue.h"
#include "decoders/DecoderFactory.h"
#include "decoders/FormatCode.h"
#include "engine/MappedFile.h"
#include "engine/StreamOpen.h"
#include "tags/TagReader.h"

using namespace lyra;
using namespace lyra::test;

namespace {

// Kilobytes resident of the mapping that holds p, -1 when it is not found.
long MappingRssKb(const void* p) {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  const auto at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  while (std::getline(in, line)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
      inside = at >= lo && at < hi;
      continue;
    }
    if (inside && line.rfind("Rss:", 0) == 0) {
      long kb = -1;
      std::istringstream(line.substr(4)) >> kb;
      return kb;
    }
  }
  return -1;
}

// An MPEG-1 layer III frame of silence at 44.1 kHz (joint stereo): the header, a side
// information of zeros (no main data, every granule empty) and zeros to its size.
void AppendSilentFrame(std::vector<uint8_t>& out, uint8_t bitrateIndex) {
  static constexpr uint32_t kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  const size_t size = 144 * kKbps[bitrateIndex] * 1000 / 44100;
  const size_t at = out.size();
  out.resize(at + size, 0);
  out[at] = 0xFF;
  out[at + 1] = 0xFB;
  out[at + 2] = static_cast<uint8_t>(bitrateIndex << 4);
  out[at + 3] = 0x44;
}

// About `bytes` of MP3 frames: one rate throughout, or two rates in turn (a variable
// stream without an information frame, which is counted frame by frame at the open).
std::vector<uint8_t> SilentMp3(size_t bytes, bool variable) {
  std::vector<uint8_t> out;
  out.reserve(bytes + 1024);
  for (uint32_t i = 0; out.size() < bytes; ++i) AppendSilentFrame(out, variable && (i & 1) ? 10 : 9);
  return out;
}

// Copies of a fixture end to end up to `bytes` (ADTS and AC-3 streams join as one).
std::vector<uint8_t> Repeated(const char* fixture, size_t bytes) {
  const std::vector<uint8_t> one = ReadFileBytes(FixturePath(fixture));
  std::vector<uint8_t> out;
  if (one.empty()) return out;
  out.reserve(bytes + one.size());
  while (out.size() < bytes) out.insert(out.end(), one.begin(), one.end());
  return out;
}

constexpr size_t kFileBytes = size_t{48} << 20;
// What may stay resident of the mapping after the walk: the trail's stride and what was
// read around the target, far below the 43 MB a walk that keeps its pages leaves.
constexpr long kBoundKb = 8 * 1024;

struct Case {
  const char* name;
  int format;
  std::vector<uint8_t> (*make)();
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WalkResident : public testing::TestWithParam<Case> {};

TEST_P(WalkResident, DeepSeekLeavesOnlyAWindowOfTheFileResident) {
  const Case& c = GetParam();
  const std::vector<uint8_t> bytes = c.make();
  ASSERT_GE(bytes.size(), kFileBytes) << "fixture missing";
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/long";
  ASSERT_TRUE(WriteFileBytes(path, bytes));

  MappedFile file;
  BlockQueue queue(false);
  ASSERT_TRUE(MapIntoQueue(path, file, queue));
  auto decoder = CreateDecoder(c.format);
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->Setup(0, 0, 0, 0), 1);
  ASSERT_EQ(decoder->AttachSource(&queue, 0, 0, 0), 1) << c.name;
  const uint32_t length = decoder->QueryFormat()->length;
  const uint32_t rate = decoder->QueryFormat()->sampleRate;
  ASSERT_GT(length, rate * 60u * 20) << "the stream is shorter than the file";
  const long afterOpen = MappingRssKb(file.Data());
  ASSERT_GE(afterOpen, 0) << "the mapping is not in /proc/self/smaps";
  EXPECT_LT(afterOpen, kBoundKb) << "the open left " << afterOpen << " kB of the file resident";

  // Near the end of the length known at the open (for AAC an estimate).
  const uint32_t target = length - length / 20;
  ASSERT_EQ(decoder->SeekSample(target), 1) << c.name;
  std::vector<uint32_t> block(rate / 20);
  DecodeRequest r{};
  r.buffer = block.data();
  r.frameCount = static_cast<uint32_t>(block.size());
  EXPECT_EQ(decoder->DecodeSamples(&r), 0) << c.name;
  EXPECT_GT(r.frameCount, 0u);
  const long afterSeek = MappingRssKb(file.Data());
  EXPECT_LT(afterSeek, kBoundKb) << "the seek left " << afterSeek << " kB of the file resident";
  RecordProperty("rss_after_seek_kb", static_cast<int>(afterSeek));

  decoder->DetachSource();
  queue.SetMode(0);
  file.Close();
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WalkResident,
    testing::Values(Case{"Mp3Constant", kFormatMpeg, [] { return SilentMp3(kFileBytes, false); }},
                    Case{"Mp3VariableNoInfoFrame", kFormatMpeg, [] { return SilentMp3(kFileBytes, true); }},
                    Case{"Aac", kFormatAac, [] { return Repeated("aac_lc_stereo_44k.aac", kFileBytes); }},
                    Case{"Ac3", kFormatAc3, [] { return Repeated("ac3_stereo_48k.ac3", kFileBytes); }}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The tag search of a file without an MPEG frame runs through the whole file looking for
// an ID3v2 tag; over the engine's mapping it too leaves only a window resident.
TEST(WalkResidentTags, TagSearchThroughALongAdtsFileLeavesAWindowResident) {
  // Half the size of the others: TagLib's search goes a byte at a time.
  const std::vector<uint8_t> bytes = Repeated("aac_lc_stereo_44k.aac", kFileBytes / 2);
  ASSERT_GE(bytes.size(), kFileBytes / 2) << "fixture missing";
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/long.aac";
  ASSERT_TRUE(WriteFileBytes(path, bytes));
  MappedFile file;
  ASSERT_TRUE(file.Open(path));
  TagSet tags;
  EXPECT_FALSE(ReadFileTagSet(file.Data(), file.Size(), kFormatAac, TagKind::kBest, &tags, nullptr, true));
  const long rss = MappingRssKb(file.Data());
  ASSERT_GE(rss, 0);
  EXPECT_LT(rss, kBoundKb) << "the tag search left " << rss << " kB of the file resident";
  file.Close();
  std::filesystem::remove_all(dir);
}

}  // namespace
