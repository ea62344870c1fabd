/*
 * Builds WAVE and raw PCM streams in memory and checks what the two decoders make of them: whether
 * they open, the error text, the described format and the decoded samples. Small writers append
 * little-endian fields, chunk builders use them, and Riff joins the chunks in the order given, so
 * a test can spoil one field and leave the rest valid. The bytes go into a Source, whose queue is
 * attached to a decoder. Raw PCM carries no format, so its tests call Setup before attaching.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoders/DecoderErrorTables.h"
#include "decoders/WPCMDecoder.h"
#include "decoders/WWaveDecoder.h"
#include "decoders/BlockQueue.h"
#include "common/decoding.h"
#include "platform/Text.h"

using namespace lyra;
using lyra::test::DecodeAll;
using lyra::test::ErrorOf;
using lyra::test::Source;

namespace {

using Bytes = std::vector<uint8_t>;

// Shifting writes the lowest byte first whatever the host's byte order: 0x00020001 becomes 01 00
// 02 00.
void Put32(Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i))); }
void Put16(Bytes& b, uint16_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); }
void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

struct Fmt {
  uint16_t tag = 1, channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  // Signed, with -1 as the marker, so that 0 stays a value a test can really write, as AlignZero
  // does.
  int align = -1;  // -1: channels x bits / 8
};

Bytes FmtChunk(const Fmt& f) {
  Bytes b;
  PutId(b, "fmt ");
  // The six fields below take 2+2+4+4+2+2 = 16 bytes; this size must change with them.
  Put32(b, 16);
  Put16(b, f.tag);
  Put16(b, f.channels);
  Put32(b, f.rate);
  uint16_t align = f.align >= 0 ? static_cast<uint16_t>(f.align) : static_cast<uint16_t>(f.channels * f.bits / 8);
  // The byte rate follows an overridden align too: with align 2 at 44100 Hz it is 88200 instead of
  // 176400.
  Put32(b, f.rate * align);
  Put16(b, align);
  Put16(b, f.bits);
  return b;
}

// declaredExtra raises the size field alone and adds no bytes, which makes a chunk that claims
// more than the file holds. No pad byte follows an odd payload.
Bytes DataChunk(const Bytes& samples, uint32_t declaredExtra = 0) {
  Bytes b;
  PutId(b, "data");
  Put32(b, static_cast<uint32_t>(samples.size()) + declaredExtra);
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

Bytes Riff(const std::vector<Bytes>& chunks, int sizeAdjust = 0) {
  Bytes body;
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  PutId(b, "RIFF");
  // Counts the form id and the chunks but not the eight bytes before them. A 24-byte fmt chunk and
  // a 48-byte data chunk give 24 + 48 + 4 = 76.
  Put32(b, static_cast<uint32_t>(body.size() + 4 + sizeAdjust));
  PutId(b, "WAVE");
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Frame i holds 3i on the left and -3i on the right, so a decoded sample tells which frame it came
// from: 15 on the left is frame 5. Read as mono, the same bytes make 2n frames.
Bytes Frames16(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) {
    Put16(b, static_cast<uint16_t>(i * 3));
    Put16(b, static_cast<uint16_t>(-i * 3));
  }
  return b;
}

}  // namespace

// The bytes come from a function, so they are built when the case runs and not when the suite is
// registered.
struct HeaderCase {
  const char* name;
  std::function<Bytes()> make;
  const char* error;  // null: opens
};

class WaveHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WaveHeaders, OpenOrRefuseWithItsText) {
  const HeaderCase& c = GetParam();
  Source a(c.make());
  WWaveDecoder d;
  // The WAVE decoder accepts all-zero parameters; the tests further down attach without this call
  // and open just the same.
  ASSERT_EQ(d.Setup(0, 0, 0, 0), 1);
  int ok = d.AttachSource(&a.queue, 0, 0, 0);
  if (!c.error) {
    EXPECT_EQ(ok, 1) << ErrorOf(d);
    EXPECT_EQ(ErrorOf(d), "No error.");
  } else {
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(ErrorOf(d), c.error);
    EXPECT_EQ(d.QueryFormat()->sampleRate, 0u);  // left detached
  }
}

const char* const kNotValid = "WaveDecoder: This is not valid WAVE stream.";

// The lambda at the end turns each case name into part of the test name, so names must be unique
// and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WaveHeaders,
    ::testing::Values(
        HeaderCase{"Plain", [] { return Riff({FmtChunk({}), DataChunk(Frames16(10))}); }, nullptr},
        HeaderCase{"DataBeforeFmt", [] { return Riff({DataChunk(Frames16(10)), FmtChunk({})}); }, nullptr},
        HeaderCase{"OddChunkWithPad",
                   [] {
                     // The declared size, 3, leaves out the pad byte. The chunk takes 8 + 3 + 1 =
                     // 12 bytes and the next one starts right after the pad.
                     Bytes odd;
                     PutId(odd, "LIST");
                     Put32(odd, 3);
                     odd.insert(odd.end(), {'a', 'b', 'c', 0});
                     return Riff({FmtChunk({}), odd, DataChunk(Frames16(4))});
                   },
                   nullptr},
        HeaderCase{"OddChunkWithoutPadHidesData",
                   [] {
                     // With no pad the chunk takes 11 bytes. Stepping over a pad that is not there
                     // lands one byte into the next id, which then reads as "ata" and a size byte,
                     // so no data chunk is found.
                     Bytes odd;
                     PutId(odd, "LIST");
                     Put32(odd, 3);
                     odd.insert(odd.end(), {'a', 'b', 'c'});
                     return Riff({FmtChunk({}), odd, DataChunk(Frames16(4))});
                   },
                   kNotValid},
        HeaderCase{"ExtraByteAfterRiff",
                   [] {
                     Bytes b = Riff({FmtChunk({}), DataChunk(Frames16(4))});
                     b.push_back(0);
                     return b;
                   },
                   nullptr},
        HeaderCase{"DataDeclaredEightPastEnd", [] { return Riff({FmtChunk({}), DataChunk(Frames16(4), 8)}); }, nullptr},
        // Cut short: the whole frames held play.
        HeaderCase{"DataDeclaredNinePastEnd", [] { return Riff({FmtChunk({}), DataChunk(Frames16(4), 9)}); }, nullptr},
        HeaderCase{"NoData", [] { return Riff({FmtChunk({})}); }, kNotValid},
        HeaderCase{"NoFmt", [] { return Riff({DataChunk(Frames16(4))}); }, kNotValid},
        HeaderCase{"NotWaveForm",
                   [] {
                     Bytes b = Riff({FmtChunk({}), DataChunk(Frames16(4))});
                     std::memcpy(b.data() + 8, "AVI ", 4);
                     return b;
                   },
                   kNotValid},
        HeaderCase{"NotRiff",
                   [] {
                     Bytes b = Riff({FmtChunk({}), DataChunk(Frames16(4))});
                     std::memcpy(b.data(), "RIFX", 4);
                     return b;
                   },
                   kNotValid},
        HeaderCase{"TruncatedHeader", [] { Bytes b = Riff({FmtChunk({}), DataChunk(Frames16(4))}); b.resize(20); return b; }, kNotValid},
        HeaderCase{"FmtFieldsPastTheFile",
                   [] {
                     // Declares just the tag (1) and the channel count (2). The data chunk goes
                     // first so that this one ends the file and the rate, align and bits would lie
                     // beyond its last byte.
                     Bytes fmt;
                     PutId(fmt, "fmt ");
                     Put32(fmt, 4);
                     Put32(fmt, 0x00020001);
                     return Riff({DataChunk(Frames16(1)), fmt});
                   },
                   kNotValid},
        HeaderCase{"RandomBytes",
                   [] {
                     Bytes b(4096);
                     // A fixed seed gives the same noise on each run, so a failure can be
                     // repeated.
                     uint32_t x = 12345;
                     for (auto& v : b) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
                     return b;
                   },
                   kNotValid},
        HeaderCase{"Empty", [] { return Bytes{}; }, kNotValid},
        HeaderCase{"FloatTag", [] { Fmt f; f.tag = 3; f.bits = 32; return Riff({FmtChunk(f), DataChunk(Frames16(4))}); },
                   nullptr},
        HeaderCase{"RateZero", [] { Fmt f; f.rate = 0; return Riff({FmtChunk(f), DataChunk(Frames16(4))}); }, kNotValid},
        HeaderCase{"ExtensibleTag", [] { Fmt f; f.tag = 0xFFFE; return Riff({FmtChunk(f), DataChunk(Frames16(4))}); },
                   "WaveDecoder: Compressed WAVE is not supported."},
        HeaderCase{"NineChannels", [] { Fmt f; f.channels = 9; return Riff({FmtChunk(f), DataChunk(Frames16(9))}); },
                   "WaveDecoder: Unsupported channel number."},
        HeaderCase{"TwentyFourBits", [] { Fmt f; f.bits = 24; return Riff({FmtChunk(f), DataChunk(Frames16(6))}); },
                   nullptr},
        HeaderCase{"AlignZero", [] { Fmt f; f.align = 0; return Riff({FmtChunk(f), DataChunk(Frames16(4))}); }, kNotValid},
        HeaderCase{"AlignDisagrees", [] { Fmt f; f.align = 2; return Riff({FmtChunk(f), DataChunk(Frames16(4))}); }, kNotValid}),
    [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

// Mixes the file's own layout with that of the output: rate, channels and bit rate are the file's,
// while bits per sample and block size describe the 16-bit stereo that is delivered.
TEST(WaveDecoder, DescribesTheStream) {
  Fmt f;
  f.channels = 1;
  f.bits = 8;
  f.rate = 22050;
  Source a(Riff({FmtChunk(f), DataChunk(Bytes(100, 0x80))}));
  WWaveDecoder d;
  ASSERT_EQ(d.AttachSource(&a.queue, 0, 0, 0), 1);
  const StreamFormat* s = d.QueryFormat();
  EXPECT_EQ(s->sampleRate, 22050u);
  EXPECT_EQ(s->channels, 1u);
  EXPECT_EQ(s->bitsPerSample, 16u);
  // Two output channels of two bytes each, although the file has one channel of one byte.
  EXPECT_EQ(s->blockValue, 4u);
  EXPECT_EQ(s->bitRate, 22050u * 8);
  EXPECT_EQ(s->variableBitRate, 0u);
  // Length is in frames; at one byte per frame, 100 bytes are 100 frames.
  EXPECT_EQ(s->length, 100u);
  EXPECT_STREQ(s->description, "WAVE PCM 8-bit UNCOMPRESSED MONO");
}

TEST(WaveDecoder, ConvertsEightAndThirtyTwoBitSamples) {
  {
    Fmt f;
    f.channels = 1;
    f.bits = 8;
    Source a(Riff({FmtChunk(f), DataChunk({0x80, 0x00, 0xFF})}));
    WWaveDecoder d;
    ASSERT_EQ(d.AttachSource(&a.queue, 0, 0, 0), 1);
    // Each byte becomes (value - 128) * 256, written to both channels: 0x80 gives 0, 0x00 gives
    // -32768 and 0xFF gives 127 * 256 = 32512.
    EXPECT_EQ(DecodeAll(d, 1000).samples, (std::vector<int16_t>{0, 0, -32768, -32768, 32512, 32512}));
  }
  {
    Fmt f;
    f.channels = 2;
    f.bits = 32;
    Bytes s;
    // The two values pin how 32 bits are cut to 16: the top half is kept. Rounding would turn the
    // first into 6, and dividing towards zero would turn the second into -6.
    Put32(s, 65536u * 5 + 65535);                   // k = 5
    Put32(s, static_cast<uint32_t>(-65536 * 7 + 3));  // k = -7
    Source a(Riff({FmtChunk(f), DataChunk(s)}));
    WWaveDecoder d;
    ASSERT_EQ(d.AttachSource(&a.queue, 0, 0, 0), 1);
    EXPECT_EQ(DecodeAll(d, 1000).samples, (std::vector<int16_t>{5, -7}));
  }
}

// The chunk declares 18 bytes and holds 12. The length must come from the bytes held, 12 / 4 = 3
// frames, since the declared size would give 4.
TEST(WaveDecoder, ShortDataDeliversAndReportsTheWholeFramesItHolds) {
  Bytes b = Riff({FmtChunk({}), DataChunk(Frames16(3), 6)});  // 1.5 frames missing
  Source a(b);
  WWaveDecoder d;
  ASSERT_EQ(d.AttachSource(&a.queue, 0, 0, 0), 1);
  EXPECT_EQ(d.QueryFormat()->length, 3u);
  EXPECT_EQ(DecodeAll(d, 1000).samples.size(), 3u * 2);
}

TEST(WaveDecoder, SingleFrameThenEndForever) {
  Source a(Riff({FmtChunk({}), DataChunk(Frames16(1))}));
  WWaveDecoder d;
  ASSERT_EQ(d.AttachSource(&a.queue, 0, 0, 0), 1);
  ASSERT_EQ(d.SeekSample(0), 1);
  int16_t buf[200];
  DecodeRequest r{};
  r.buffer = buf;
  r.frameCount = 100;
  EXPECT_EQ(d.DecodeSamples(&r), kDecodeData);
  EXPECT_EQ(r.frameCount, 1u);
  EXPECT_EQ(r.startPosition, 0u);
  EXPECT_EQ(r.endPosition, 1u);
  for (int i = 0; i < 3; ++i) {
    // frameCount is the request going in and the delivered count coming out, so it has to be set
    // again before each call; the previous one left it at 0.
    r.frameCount = 100;
    EXPECT_EQ(d.DecodeSamples(&r), kDecodeEnd);
    EXPECT_EQ(r.frameCount, 0u);
  }
}

// A position is a boundary between frames, so going backward from 6 starts with frame 5. The first
// call delivers frames 5, 4, 3, 2 and ends at 2; the next finds just frames 1 and 0.
TEST(WaveDecoder, BackwardDeliversReversedBlocksCountingDown) {
  Source a(Riff({FmtChunk({}), DataChunk(Frames16(10))}));
  WWaveDecoder d;
  ASSERT_EQ(d.AttachSource(&a.queue, 0, 0, 0), 1);
  ASSERT_EQ(d.SeekSample(6), 1);
  ASSERT_EQ(d.SetBackward(1), 1);
  int16_t buf[16];
  DecodeRequest r{};
  r.buffer = buf;
  r.frameCount = 4;
  ASSERT_EQ(d.DecodeSamples(&r), kDecodeData);
  EXPECT_EQ(r.frameCount, 4u);
  EXPECT_EQ(r.startPosition, 6u);
  EXPECT_EQ(r.endPosition, 2u);
  EXPECT_EQ(r.backward, 1u);
  EXPECT_EQ(buf[0], 15);  // frame 5 first
  // Samples are interleaved, so index 6 is the left sample of the fourth frame in the block.
  EXPECT_EQ(buf[6], 6);   // frame 2 last
  r.frameCount = 4;
  ASSERT_EQ(d.DecodeSamples(&r), kDecodeData);
  EXPECT_EQ(r.frameCount, 2u);
  EXPECT_EQ(buf[0], 3);
  r.frameCount = 4;
  EXPECT_EQ(d.DecodeSamples(&r), kDecodeEnd);
}

TEST(WaveDecoder, DetachClearsAndTheObjectIsReused) {
  Source a(Riff({FmtChunk({}), DataChunk(Frames16(10))}));
  Fmt mono;
  mono.channels = 1;
  Source b(Riff({FmtChunk(mono), DataChunk(Frames16(3))}));
  WWaveDecoder d;
  ASSERT_EQ(d.AttachSource(&a.queue, 0, 0, 0), 1);
  d.DetachSource();
  // After a detach the format is still there to be read, with its fields cleared, so callers get
  // zeros and not a null pointer.
  const StreamFormat* f = d.QueryFormat();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->length, 0u);
  EXPECT_EQ(f->sampleRate, 0u);
  ASSERT_EQ(d.AttachSource(&b.queue, 0, 0, 0), 1);
  // Twelve bytes of 16-bit mono are 6 frames, which come out as 12 samples. A layout kept from the
  // first, stereo source would give 3.
  EXPECT_EQ(d.QueryFormat()->length, 6u);
  std::vector<int16_t> out = DecodeAll(d, 1000).samples;
  ASSERT_EQ(out.size(), 12u);
  for (size_t i = 0; i < out.size(); i += 2) EXPECT_EQ(out[i], out[i + 1]);  // mono in both channels
}

TEST(DecoderErrorTables, CodesPastTheEndSelectTheLastText) {
  EXPECT_EQ(Utf16ToUtf8(kWaveErrors.Text(5)), "WaveDecoder: Compressed WAVE is not supported.");
  EXPECT_EQ(Utf16ToUtf8(kAc3Errors.Text(1)), "AC3Decoder: Initialization fail");
  const ErrorTable* all[] = {&kWaveErrors, &kPcmErrors, &kMp3Errors, &kOggErrors, &kFlacErrors, &kAc3Errors, &kAacErrors};
  for (const ErrorTable* t : all) {
    EXPECT_EQ(Utf16ToUtf8(t->Text(0)), "No error.");
    std::string last = Utf16ToUtf8(t->Text(999));
    // Compares the last 14 characters, the length of "Unknown error.", so a decoder's prefix may
    // stand before it. A text shorter than that would make substr throw.
    EXPECT_EQ(last.substr(last.size() - 14), "Unknown error.");
    EXPECT_EQ(last, Utf16ToUtf8(t->Text(static_cast<uint32_t>(t->count - 1))));
  }
}

struct PcmSetupCase { int rate, channels, bits; const char* error; };

// Bits of 24 and 32 are refused here although the WAVE decoder opens both.
TEST(PcmDecoder, SetupRefusesParametersInOrder) {
  const PcmSetupCase cases[] = {
      {0, 2, 16, "PCMDecoder: Unsupported sample rate."},
      {0, 0, 24, "PCMDecoder: Unsupported sample rate."},  // rate is checked first
      {44100, 0, 16, "PCMDecoder: Unsupported channel number."},
      {44100, 3, 16, "PCMDecoder: Unsupported channel number."},
      {44100, 2, 24, "PCMDecoder: Unsupported bits per sample."},
      {44100, 2, 32, "PCMDecoder: Unsupported bits per sample."},
      {44100, 1, 8, nullptr},
  };
  for (const PcmSetupCase& c : cases) {
    // A new decoder for each case, so no error text carries over from the one before.
    WPCMDecoder d;
    int ok = d.Setup(c.rate, c.channels, c.bits, 0);
    EXPECT_EQ(ok, c.error ? 0 : 1);
    EXPECT_EQ(ErrorOf(d), c.error ? c.error : "No error.");
  }
}

// The last Setup argument selects big-endian input: bytes 1, 2 give 1 * 256 + 2 = 258. Five bytes
// hold one 4-byte frame, and the fifth is dropped from both length and samples.
TEST(PcmDecoder, BigEndianSwapAndTrailingPartialFrame) {
  WPCMDecoder d;
  ASSERT_EQ(d.Setup(8000, 2, 16, 1), 1);
  Source a(Bytes{1, 2, 1, 3, 9});  // one frame and a stray byte
  ASSERT_EQ(d.AttachSource(&a.queue, 0, 0, 0), 1);
  EXPECT_EQ(d.QueryFormat()->length, 1u);
  EXPECT_STREQ(d.QueryFormat()->description, "RAW PCM UNCOMPRESSED STEREO");
  EXPECT_EQ(d.QueryFormat()->bitRate, 8000u * 4 * 8);
  EXPECT_EQ(DecodeAll(d, 1000).samples, (std::vector<int16_t>{258, 259}));
}

// Byte order is set to big-endian on purpose. Swapping neighbouring bytes would put 256 before 0
// in the result.
TEST(PcmDecoder, EightBitIgnoresByteOrderAndMonoIsDuplicated) {
  WPCMDecoder d;
  ASSERT_EQ(d.Setup(8000, 1, 8, 1), 1);
  Source a(Bytes{0x80, 0x81});
  ASSERT_EQ(d.AttachSource(&a.queue, 0, 0, 0), 1);
  EXPECT_STREQ(d.QueryFormat()->description, "RAW PCM UNCOMPRESSED MONO");
  EXPECT_EQ(DecodeAll(d, 1000).samples, (std::vector<int16_t>{0, 0, 256, 256}));
}

// Setup succeeds, so the refusal comes from attaching a source with no bytes.
TEST(PcmDecoder, EmptySourceIsNotValid) {
  WPCMDecoder d;
  ASSERT_EQ(d.Setup(8000, 2, 16, 0), 1);
  Source a(Bytes{});
  EXPECT_EQ(d.AttachSource(&a.queue, 0, 0, 0), 0);
  EXPECT_EQ(ErrorOf(d), "PCMDecoder: This is not valid PCM stream.");
}
