// Where an MPEG stream starts: ID3v2 tags skipped by their declared size (stacked, with
// a footer, after stray bytes, with a gap before the audio), never searched for frames.
// Each variant must open and decode exactly as the plain file does, and ffmpeg must play
// the variant's whole audio too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/decoding.h"
#include "common/fixtures.h"
#include "decoders/BlockQueue.h"
#include "decoders/WMp3Decoder.h"
#include "decoders/mp3_support.h"

namespace lyra {
namespace {

using test::FixturePath;
using test::OpenBytes;
using test::ReadFileBytes;

void PutSyncSafe(std::vector<uint8_t>* out, size_t v) {
  for (int s : {21, 14, 7, 0}) out->push_back(static_cast<uint8_t>((v >> s) & 0x7F));
}

// An ID3v2 tag holding one APIC frame: a PNG signature, noise, and inside it four
// frames of a 48 kHz stream in a row (silent, valid): what a search inside the tag
// would lock onto.
std::vector<uint8_t> CoverTag(int major, bool footer, uint32_t seed, size_t coverBytes) {
  std::vector<uint8_t> cover = {0, 'i', 'm', 'a', 'g', 'e', '/', 'p', 'n', 'g', 0, 3, 0};
  const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  cover.insert(cover.end(), png, png + 8);
  uint32_t x = seed;
  while (cover.size() < coverBytes) {
    x = x * 1664525u + 1013904223u;
    cover.push_back(static_cast<uint8_t>(x >> 24));
  }
  for (int f = 0; f < 4; ++f) {
    const size_t at = 1000 + f * 384;
    const uint8_t head[4] = {0xFF, 0xFB, 0x94, 0x64};  // MPEG 1 layer III, 128k, 48 kHz
    std::fill(cover.begin() + at, cover.begin() + at + 384, 0);
    std::copy(head, head + 4, cover.begin() + at);
  }
  std::vector<uint8_t> frames = {'A', 'P', 'I', 'C'};
  if (major == 3) {
    for (int s : {24, 16, 8, 0}) frames.push_back(static_cast<uint8_t>(cover.size() >> s));
  } else {
    PutSyncSafe(&frames, cover.size());
  }
  frames.push_back(0);
  frames.push_back(0);
  frames.insert(frames.end(), cover.begin(), cover.end());
  std::vector<uint8_t> tag = {'I', 'D', '3', static_cast<uint8_t>(major), 0,
                              static_cast<uint8_t>(footer ? 0x10 : 0)};
  PutSyncSafe(&tag, frames.size());
  tag.insert(tag.end(), frames.begin(), frames.end());
  if (footer) {
    const uint8_t foot[6] = {'3', 'D', 'I', 4, 0, 0x10};
    tag.insert(tag.end(), foot, foot + 6);
    PutSyncSafe(&tag, frames.size());
  }
  return tag;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Decoded {
  int attached = 0;
  std::string description;
  uint32_t rate = 0, length = 0;
  std::vector<int16_t> samples;
};

Decoded Decode(const std::vector<uint8_t>& bytes) {
  Decoded d;
  auto o = OpenBytes(bytes);
  d.attached = o->attached;
  if (d.attached != 1) return d;
  d.description = o->dec.QueryFormat()->description;
  d.rate = o->dec.QueryFormat()->sampleRate;
  d.length = o->dec.QueryFormat()->length;
  d.samples = test::DecodeAll(o->dec).samples;
  return d;
}

TEST(Mp3Start, TagsGapsAndStrayBytesBeforeTheAudioDecodeAsThePlainFile) {
  const std::string dir = test::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  for (const char* name : {"cbr_s44.mp3", "vbr_j44.mp3", "plain_s44.mp3"}) {
    const auto plain = ReadFileBytes(FixturePath(std::string("mp3/") + name));
    ASSERT_FALSE(plain.empty()) << name;
    const Decoded want = Decode(plain);
    ASSERT_EQ(1, want.attached) << name;
    ASSERT_EQ(44100u, want.rate);
    std::vector<int16_t> ffPlain;
    ASSERT_TRUE(test::FfmpegDecodeS16Stereo(FixturePath(std::string("mp3/") + name), ffPlain));
    const std::vector<uint8_t> zeros(37, 0), stray = {'j', 'u', 'n', 'k', 0};
    // ffmpeg: false where ffmpeg itself plays part of a tag as frames.
    struct Case { const char* what; std::vector<uint8_t> bytes; bool ffmpeg = true; } cases[] = {
        {"large cover, audio right after", Cat({CoverTag(3, false, 1, 300000), plain})},
        {"gap of zeros after the tag", Cat({CoverTag(3, false, 2, 200000), zeros, plain})},
        {"two stacked tags", Cat({CoverTag(3, false, 3, 50000), CoverTag(4, false, 4, 80000), plain})},
        {"a tag with a footer, then a gap", Cat({CoverTag(4, true, 5, 60000), zeros, plain})},
        {"stray bytes before the tag", Cat({stray, CoverTag(3, false, 6, 120000), plain})},
        {"stray bytes, two tags and a gap",
         Cat({stray, CoverTag(4, true, 7, 40000), zeros, CoverTag(3, false, 8, 40000), zeros, plain}),
         false},
    };
    for (const Case& c : cases) {
      const Decoded got = Decode(c.bytes);
      ASSERT_EQ(1, got.attached) << name << ": " << c.what;
      EXPECT_EQ(want.description, got.description) << name << ": " << c.what;
      EXPECT_EQ(want.rate, got.rate) << name << ": " << c.what;
      EXPECT_EQ(want.length, got.length) << name << ": " << c.what;
      EXPECT_TRUE(want.samples == got.samples) << name << ": " << c.what;
      if (!c.ffmpeg) continue;
      const std::string path = dir + "/variant.mp3";
      ASSERT_TRUE(test::WriteFileBytes(path, c.bytes));
      std::vector<int16_t> ff;
      ASSERT_TRUE(test::FfmpegDecodeS16Stereo(path, ff));
      // ffmpeg looks for the information frame only right behind the tag: after a gap it
      // keeps the encoder's delay and padding (at most a few frames more), never less.
      EXPECT_GE(ff.size(), ffPlain.size()) << name << ": " << c.what << " (ffmpeg)";
      EXPECT_LE(ff.size(), ffPlain.size() + 2 * 5 * 1152) << name << ": " << c.what << " (ffmpeg)";
    }
  }
  std::filesystem::remove_all(dir);
}

// Fed later (a memory stream given block by block): stacked tags in front are skipped
// one after another as well.
TEST(Mp3Start, FedLaterStreamsSkipStackedTags) {
  const auto plain = ReadFileBytes(FixturePath("mp3/cbr_s44.mp3"));
  ASSERT_FALSE(plain.empty());
  const Decoded want = Decode(plain);
  const auto bytes = Cat({CoverTag(3, false, 9, 3000), CoverTag(3, false, 10, 4000), plain});
  WMp3Decoder dec;
  ASSERT_EQ(dec.Setup(0, 0, 0, 0), 1);
  BlockQueue q(false);
  size_t fedTo = 20000;
  q.Append(bytes.data(), static_cast<uint32_t>(fedTo));
  ASSERT_EQ(dec.AttachSource(&q, 1, 0, 0), 1);
  EXPECT_EQ(want.description, dec.QueryFormat()->description);
  EXPECT_EQ(want.rate, dec.QueryFormat()->sampleRate);
  const test::FedDecoded fed =
      test::DecodeFed(dec, q, bytes, fedTo, [] { return 4096u; }, 2205, 100000);
  EXPECT_EQ(fed.lastResult, kDecodeEnd);
  EXPECT_TRUE(fed.samples == want.samples) << fed.samples.size() << " vs " << want.samples.size();
}

}  // namespace
}  // namespace lyra
