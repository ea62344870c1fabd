// WFLACDecoder against ffmpeg's decode of the same files, native and in Ogg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "decoders/WFLACDecoder.h"
#include "common/decoding.h"
#include "common/flac_crc.h"
#include "tests/decoders/ogg_pages.h"

namespace lyra::test {
namespace {

using Attached = test::Attached<WFLACDecoder>;

// Every test that needs an attached decoder comes through here. The attach result is kept in the
// returned object instead of being asserted, so the same helper serves the tests that expect a
// refusal.
Attached Open(const std::vector<uint8_t>& bytes, bool ogg) { return AttachNew<WFLACDecoder>(bytes, ogg); }

Attached OpenFile(const std::string& name, bool ogg) { return Open(ReadFileBytes(FixturePath(name)), ogg); }

// Total sample count from a native file's STREAMINFO.
uint64_t StreamInfoTotal(const std::vector<uint8_t>& b) {
  // 42 bytes are the 4-byte magic, the 4-byte block header and the 34-byte STREAMINFO. Anything
  // shorter gives 0.
  if (b.size() < 42) return 0;
  // The total is a 36-bit big-endian number: its top 4 bits are the low half of byte 21, and bytes
  // 22 to 25 hold the rest. For example 00 00 AC 44 after a zero nibble gives 44100.
  uint64_t t = b[21] & 0x0f;
  for (int i = 22; i < 26; ++i) t = (t << 8) | b[i];
  return t;
}

// Rate, channels and bits are those of the file. The decoded output is 16-bit stereo whatever they
// say.
struct RefCase {
  const char* file;
  bool ogg;
  const char* description;
  uint32_t rate, channels, bits;
};

const RefCase kRefCases[] = {
    {"flac_s16.flac", false, "FLAC STEREO", 44100, 2, 16},
    {"flac_m16.flac", false, "FLAC MONO", 44100, 1, 16},
    {"flac_s24.flac", false, "FLAC STEREO", 48000, 2, 24},
    {"flac_m24.flac", false, "FLAC MONO", 44100, 1, 24},
    {"flac_m8.flac", false, "FLAC MONO", 22050, 1, 8},
    {"flac_s8.flac", false, "FLAC STEREO", 22050, 2, 8},
    {"oggflac_s16.oga", true, "FLAC OGG STEREO", 44100, 2, 16},
    {"oggflac_m24.oga", true, "FLAC OGG MONO", 44100, 1, 24},
};

class FlacReference : public ::testing::TestWithParam<RefCase> {};

TEST_P(FlacReference, OutputIsBitExactAndFormatMatches) {
  const RefCase& c = GetParam();
  auto bytes = ReadFileBytes(FixturePath(c.file));
  ASSERT_FALSE(bytes.empty()) << c.file;
  const size_t size = bytes.size();
  Attached a = Open(bytes, c.ogg);
  ASSERT_EQ(a.attach, 1) << c.file;
  EXPECT_EQ(Text(*a.dec), u"No error.");
  StreamFormat f = *a.dec->QueryFormat();
  EXPECT_EQ(f.sampleRate, c.rate);
  EXPECT_EQ(f.channels, c.channels);
  EXPECT_EQ(f.bitsPerSample, c.bits);
  // The same for every case, also mono and 24-bit: an output frame is two 16-bit samples.
  EXPECT_EQ(f.blockValue, 4u);
  EXPECT_EQ(f.variableBitRate, 1u);
  EXPECT_STREQ(f.description, c.description);
  ASSERT_GT(f.length, 0u);
  // The duration is cut to whole seconds before dividing: 110250 frames at 44100 Hz count as 2
  // seconds, not 2.5. The formula therefore needs a stream of at least one second;
  // ShortStreamGetsItsAverageBitRate covers the others.
  EXPECT_EQ(f.bitRate, size * 8 / (f.length / f.sampleRate));
  // StreamInfoTotal reads fixed offsets from the start of a native file. In Ogg a page header
  // comes first, so those offsets do not apply.
  if (!c.ogg) {
    EXPECT_EQ(f.length, StreamInfoTotal(bytes));
  }

  ASSERT_EQ(a.dec->SeekSample(0), 1);
  Decoded d = DecodeAll(*a.dec);
  EXPECT_EQ(d.lastResult, kDecodeEnd);
  EXPECT_TRUE(d.positionsChained);
  EXPECT_EQ(d.Frames(), f.length);

  std::vector<int16_t> ref = FfmpegS16(FixturePath(c.file), c.channels);
  // This must stop the test on a mismatch: the comparison and std::mismatch below walk the decoded
  // samples by the length of the reference.
  ASSERT_EQ(d.samples.size(), ref.size());
  EXPECT_TRUE(d.samples == ref) << "first difference at sample "
                                << (std::mismatch(ref.begin(), ref.end(), d.samples.begin()).first - ref.begin());

  // A mono stream is delivered with its one channel copied to left and right.
  if (c.channels == 1) {
    for (size_t i = 0; i < d.Frames(); ++i) ASSERT_EQ(d.samples[2 * i], d.samples[2 * i + 1]) << i;
  }
  if (c.bits == 8) {
    // 8-bit values arrive multiplied by 256.
    for (int16_t s : d.samples) ASSERT_EQ(s % 256, 0);
  }
  if (c.bits == 24) {
    // The upper 16 bits of each 24-bit sample, taken from ffmpeg's 32-bit decode.
    std::vector<int32_t> wide = FfmpegS32(FixturePath(c.file), c.channels);
    ASSERT_EQ(wide.size(), d.samples.size());
    // The low 8 bits are dropped, not rounded or dithered: a sample 0x123456 is 0x12345600 in the
    // 32-bit decode and must arrive as 0x1234.
    for (size_t i = 0; i < wide.size(); ++i) ASSERT_EQ(d.samples[i], static_cast<int16_t>(wide[i] >> 16)) << i;
  }
  // Once ended, it stays ended.
  DecodeRequest req{};
  uint32_t buf[16];
  req.buffer = buf;
  for (int i = 0; i < 2; ++i) {
    // Set again on each pass, because the call before has written 0 into it.
    req.frameCount = 16;
    EXPECT_EQ(a.dec->DecodeSamples(&req), kDecodeEnd);
    EXPECT_EQ(req.frameCount, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FlacReference, ::testing::ValuesIn(kRefCases),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so flac_s16.flac becomes flac_s16_flac. The cast is needed
                           // because isalnum is undefined for negative char values.
                           for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(FlacDecoder, RequestSizeDoesNotChangeTheOutput) {
  std::vector<int16_t> ref = FfmpegS16(FixturePath("flac_s16.flac"), 2);
  // The fixture's blocks are 4096 frames: the sizes take a block in small pieces, exactly whole,
  // one frame past its end, and many blocks in one request.
  for (uint32_t cap : {1u, 7u, 4096u, 4097u, 200000u}) {
    Attached a = OpenFile("flac_s16.flac", false);
    ASSERT_EQ(a.attach, 1);
    Decoded d = DecodeAll(*a.dec, cap);
    EXPECT_EQ(d.lastResult, kDecodeEnd) << cap;
    EXPECT_TRUE(d.positionsChained) << cap;
    EXPECT_TRUE(d.samples == ref) << cap;
  }
}

TEST(FlacDecoder, ShortStreamGetsItsAverageBitRate) {
  auto bytes = ReadFileBytes(FixturePath("flac_short.flac"));
  Attached a = Open(bytes, false);
  ASSERT_EQ(a.attach, 1);
  StreamFormat f = *a.dec->QueryFormat();
  ASSERT_LT(f.length, f.sampleRate);  // shorter than one second
  // Multiplying before dividing keeps the fraction of a second: 5000 bytes holding 22050 frames at
  // 44100 Hz give 80000 bits per second. Dividing length by rate first would give 0 seconds. The
  // 64-bit type keeps the product from overflowing.
  uint64_t expect = static_cast<uint64_t>(bytes.size()) * 8 * f.sampleRate / f.length;
  EXPECT_EQ(f.bitRate, expect);
  EXPECT_EQ(a.dec->QueryBitrate(1), expect);
  EXPECT_EQ(a.dec->QueryBitrate(0), expect);
  EXPECT_TRUE(DecodeAll(*a.dec).samples == FfmpegS16(FixturePath("flac_short.flac"), 2));
}

// One decoder object plays several streams in turn, also after a refused one.
TEST(FlacDecoder, DecoderIsReusedAcrossStreams) {
  // Set up once only; each stream below relies on attach and detach alone to reset the decoder.
  WFLACDecoder dec(false);
  ASSERT_EQ(dec.Setup(0, 0, 0, 0), 1);
  const char* files[] = {"flac_s24.flac", "flac_c3.flac", "flac_m8.flac", "flac_s16.flac"};
  for (const char* name : files) {
    Source src(ReadFileBytes(FixturePath(name)));
    int ok = dec.AttachSource(&src.queue, 0, 0, 0);
    ASSERT_EQ(ok, 1) << name;
    ASSERT_EQ(dec.SeekSample(0), 1);
    // Stop part way once, so that a stream is left unfinished before the next.
    if (std::string(name) == "flac_s24.flac") {
      DecodeRequest req{};
      std::vector<uint32_t> buf(1000);
      req.buffer = buf.data();
      // Fewer frames than one codec block, so the detach comes in the middle of a block and
      // leftovers could leak into the next stream.
      req.frameCount = 1000;
      EXPECT_EQ(dec.DecodeSamples(&req), kDecodeData);
    } else {
      // A new decoder gives the expected output, so any difference comes from what the reused one
      // kept of earlier streams.
      Attached fresh = Open(ReadFileBytes(FixturePath(name)), false);
      EXPECT_TRUE(DecodeAll(dec).samples == DecodeAll(*fresh.dec).samples) << name;
    }
    // Detach before the end of the loop body: src and its queue die there, while dec lives on.
    EXPECT_EQ(dec.DetachSource(), 1);
    const StreamFormat* f = dec.QueryFormat();
    ASSERT_NE(f, nullptr);
    // The fields are unsigned, so a sum of 0 checks all five at once.
    EXPECT_EQ(f->sampleRate + f->channels + f->bitsPerSample + f->length + f->bitRate, 0u);
  }
}

TEST(FlacDecoder, OggSwitchReadsOnlyItsContainer) {
  // (The native decoder finds the STREAMINFO inside an Ogg page by itself; the engine
  // routes such files to the Ogg switch by their content.)
  Attached b = OpenFile("flac_s16.flac", true);
  EXPECT_EQ(b.attach, 0);
  EXPECT_EQ(Text(*b.dec), u"FLACDecoder: This is not valid FLAC stream.");
}

// --- A frame at another sample rate ----------------------------------------------------

// Offset of the header of fixed-block-size frame `number` (< 128), or 0.
size_t FindFrame(const std::vector<uint8_t>& b, uint32_t number) {
  // Starts after the 4-byte magic, which also leaves 0 free to mean not found. The upper bound
  // keeps the fixed header bytes inside the buffer.
  for (size_t i = 4; i + 8 < b.size(); ++i) {
    // FF F8 is the sync code with the fixed-block-size flag. The frame number is UTF-8 style coded
    // and takes a single byte only below 128, hence the limit on number.
    if (b[i] != 0xff || b[i + 1] != 0xf8 || b[i + 4] != number) continue;
    // Two sync bytes, one for block size and rate, one for channels and bits, one for the number.
    // The codes below may add bytes before the checksum: block size code 6 adds one and 7 two,
    // rate code 12 adds one and 13 or 14 two.
    size_t len = 5;
    uint8_t bs = b[i + 2] >> 4, sr = b[i + 2] & 0x0f;
    len += bs == 6 ? 1 : bs == 7 ? 2 : 0;
    len += sr == 12 ? 1 : (sr == 13 || sr == 14) ? 2 : 0;
    // The same byte pattern can turn up inside audio data; the header checksum has to match as
    // well before the offset counts.
    if (i + len < b.size() && FlacCrc8(&b[i], len) == b[i + len]) return i;
  }
  return 0;
}

// A frame at another rate is a change of the stream's format: the stream ends there
// with the reason (as a failure: the rest cannot be played), after every frame before it.
TEST(FlacDecoder, FrameAtAnotherRateEndsTheStreamWithItsText) {
  auto bytes = ReadFileBytes(FixturePath("flac_s16.flac"));
  const uint32_t k = 10, block = 4096;
  size_t at = FindFrame(bytes, k), next = FindFrame(bytes, k + 1);
  ASSERT_GT(at, 0u);
  ASSERT_GT(next, at);
  ASSERT_EQ(bytes[at + 2] & 0x0f, 9);  // 44.1 kHz
  bytes[at + 2] = static_cast<uint8_t>((bytes[at + 2] & 0xf0) | 10);  // 48 kHz
  // Header checksum first, since the frame checksum below covers this byte too. Both must be
  // right, or the frame would be rejected as corrupt instead of for its rate.
  bytes[at + 5] = FlacCrc8(&bytes[at], 5);
  // The frame ends where the next begins, and its last two bytes are the CRC-16 itself, stored
  // high byte first, so they are left out of the sum.
  uint16_t crc = FlacCrc16(&bytes[at], next - at - 2);
  bytes[next - 2] = static_cast<uint8_t>(crc >> 8);
  bytes[next - 1] = static_cast<uint8_t>(crc);

  Attached a = Open(bytes, false);
  ASSERT_EQ(a.attach, 1);
  Decoded d = DecodeAll(*a.dec);
  EXPECT_EQ(d.lastResult, kDecodeFailed);
  EXPECT_EQ(Text(*a.dec), u"FLACDecoder: Unsupported sample rate.");
  std::vector<int16_t> ref = FfmpegS16(FixturePath("flac_s16.flac"), 2);
  // Frames 0 to 9 come before the changed one: 10 * 4096 = 40960 sample frames, or 81920
  // interleaved samples.
  ref.resize(2 * k * block);
  ASSERT_EQ(d.Frames(), ref.size() / 2);
  EXPECT_TRUE(d.samples == ref);
}

// --- Refusals and damaged input -----------------------------------------------------------

// What only looks like FLAC (the refusals every decoder makes: decoder_contract_test.cpp).
TEST(FlacDecoder, RefusalsCarryTheirTexts) {
  auto good = ReadFileBytes(FixturePath("flac_s16.flac"));
  ASSERT_FALSE(good.empty());
  // Each edit works on its own copy, so the cases do not affect each other. The sample rate is 20
  // bits long, in bytes 18, 19 and the high half of 20; the mask in the rate case keeps the
  // channel bits in the low half.
  auto withInfo = [&](auto edit) {
    auto b = good;
    edit(b);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ogg;
  };
  std::vector<Case> cases = {
      {"magic only", {'f', 'L', 'a', 'C'}, false},
      // STREAMINFO with sample rate 0.
      {"rate 0", withInfo([](std::vector<uint8_t>& b) { b[18] = 0; b[19] = 0; b[20] &= 0x0f; }), false},
      {"ogg empty page", {'O', 'g', 'g', 'S', 0, 2}, true},
      {"vorbis in ogg", ReadFileBytes(FixturePath("vorbis_q3.ogg")), true},
  };
  for (auto& c : cases) {
    Attached a = Open(c.bytes, c.ogg);
    EXPECT_EQ(a.attach, 0) << c.name;
    ExpectRefused(*a.dec, u"FLACDecoder: This is not valid FLAC stream.", kDecodeFailed, c.name);
  }
}

TEST(FlacDecoder, TruncatedStreamEndsWithAPrefixOfTheOutput) {
  auto good = ReadFileBytes(FixturePath("flac_s16.flac"));
  std::vector<int16_t> ref = FfmpegS16(FixturePath("flac_s16.flac"), 2);
  for (size_t keep : {good.size() / 10, good.size() / 2, good.size() - 1}) {
    Attached a = Open(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(keep)), false);
    ASSERT_EQ(a.attach, 1) << keep;
    Decoded d = DecodeAll(*a.dec);
    // Either a normal end or a failure is accepted here; what matters is that decoding stops.
    EXPECT_NE(d.lastResult, kDecodeData) << keep;
    // Also guards std::equal below, which reads as many samples from ref as were decoded.
    ASSERT_LE(d.samples.size(), ref.size());
    EXPECT_GT(d.samples.size(), 0u);
    // Whole frames before the cut are exact.
    EXPECT_TRUE(std::equal(d.samples.begin(), d.samples.end(), ref.begin())) << keep;
    EXPECT_EQ(a.dec->SeekSample(0), 1);
  }
}

}  // namespace
struct FedCase {
  const char* file;
  bool ogg;
};

class FlacFed : public ::testing::TestWithParam<FedCase> {};

TEST_P(FlacFed, FedLaterInSmallBlocksDecodesAsTheWholeFile) {
  const FedCase& c = GetParam();
  std::vector<uint8_t> bytes = ReadFileBytes(FixturePath(c.file));
  // More than the largest first portion of 32768 bytes, so that something is left to feed.
  ASSERT_GT(bytes.size(), 40000u);
  Source whole(bytes);
  WFLACDecoder ref(c.ogg);
  ASSERT_EQ(ref.Setup(0, 0, 0, 0), 1);
  ASSERT_EQ(ref.AttachSource(&whole.queue, 0, 0, 0), 1);
  // The same decoder class with all bytes present gives the expected output, so the test compares
  // only the way of feeding.
  const std::vector<int16_t> expected = DecodeAll(ref).samples;

  WFLACDecoder dec(c.ogg);
  ASSERT_EQ(dec.Setup(0, 0, 0, 0), 1);
  // Reference mode: the queue points into bytes, which must stay alive and unmoved during the
  // decode.
  BlockQueue q(false);
  size_t fedTo = c.ogg ? 32768 : 16384;  // the metadata (with 8 KiB of padding) and more
  q.Append(bytes.data(), static_cast<uint32_t>(fedTo));
  ASSERT_EQ(dec.AttachSource(&q, 1, 0, 0), 1);
  EXPECT_EQ(dec.QueryFormat()->length, ref.QueryFormat()->length);  // STREAMINFO gives it
  // A fixed seed gives the same block sizes, 1 to 900 bytes, on every run.
  Lcg g(5);
  const FedDecoded fed = DecodeFed(dec, q, bytes, fedTo, [&] { return 1 + g.Next() % 900; }, 2205, 100000);
  EXPECT_FALSE(fed.askedAfterEnd);
  EXPECT_EQ(fed.lastResult, kDecodeEnd);
  EXPECT_TRUE(fed.positionsChained);
  // Proves that the decoder did run dry and ask for data; without this the test could pass without
  // feeding anything.
  EXPECT_GT(fed.needs, 0);
  EXPECT_EQ(q.BlockCount(), 0);
  EXPECT_TRUE(fed.samples == expected) << fed.samples.size() << " vs " << expected.size();
}

// The index keeps the names unique, since three cases are native: native0, native1, native2, ogg3.
INSTANTIATE_TEST_SUITE_P(Files, FlacFed,
                         ::testing::Values(FedCase{"ext_b.flac", false}, FedCase{"flac_s24.flac", false},
                                           FedCase{"flac_m16.flac", false}, FedCase{"ext_b.oga", true}),
                         [](const auto& info) { return std::string(info.param.ogg ? "ogg" : "native") + std::to_string(info.index); });

}  // namespace lyra::test
