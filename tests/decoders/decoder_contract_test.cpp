// What every decoder owes the engine, checked over one table of formats and fixtures:
// it refuses what is not its stream with its own text, keeps its seeks inside the
// stream, plays backward exactly what it plays forward, and ends every damaged copy of
// a stream without a crash, a hang or a read outside the block. Each decoder's own file
// holds what only it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/decoding.h"
#include "decoders/DecoderFactory.h"
#include "tests/decoders/ogg_pages.h"

namespace lyra::test {
namespace {

// A decoder's own texts for the refusals the contract asks of every decoder.
struct Texts {
  const char16_t* notValid;
  const char16_t* outOfBounds;
  const char16_t* managedSeek;     // a seek on a source fed block by block
  const char16_t* managedReverse;  // backward on such a source
  const char16_t* noTags;    // ReadTags (no decoder reads tags yet)
  int unattachedDecode;      // DecodeSamples with nothing attached
  // Other texts a damaged header may draw (a field out of range in a file cut short).
  std::vector<std::u16string> fieldRefusals = {};
};
const Texts kMp3Texts{u"Mp3Decoder: This is not valid mp3 stream.", u"Mp3Decoder: Seek position is out of bounds.",
                          u"Mp3Decoder: Seek is not supported on managed stream.",
                          u"Mp3Decoder: Reverse mod is not supported on managed stream.", u"Mp3Decoder: No ID3 data.", kDecodeEnd};
const Texts kOggTexts{u"OggDecoder: This is not valid ogg stream.", u"OggDecoder: Seek position is out of bounds.",
                          u"OggDecoder: Seek is not supported on managed stream.",
                          u"OggDecoder: Reverse mod is not supported on managed stream.", u"OggDecoder: Functinon not supported.", kDecodeFailed};
const Texts kFlacTexts{u"FLACDecoder: This is not valid FLAC stream.",
                           u"FLACDecoder: Seek position is out of bounds.", u"FLACDecoder: Seek is not supported on managed stream.",
                           u"FLACDecoder: Reverse mod is not supported on managed stream.",
                           u"FLACDecoder: Function not supported.", kDecodeFailed};
const Texts kWaveTexts{u"WaveDecoder: This is not valid WAVE stream.",
                           u"WaveDecoder: Seek position is out of bounds.",
                           u"WaveDecoder: Seek is not supported on managed stream.",
                           u"WaveDecoder: Reverse mod is not supported on managed stream.", u"WaveDecoder: Function not supported.", kDecodeEnd,
                           {u"WaveDecoder: Compressed WAVE is not supported.", u"WaveDecoder: Unsupported channel number.",
                            u"WaveDecoder: Unsupported bits per sample."}};
const Texts kAacTexts{u"AACDecoder: This is not valid AAC stream.", u"AACDecoder: Seek position is out of bounds.",
                          u"AACDecoder: Seek is not supported on managed stream.",
                          u"AACDecoder: Reverse mod is not supported on managed stream.",
                          u"AACDecoder: Function not supported in this decoder.", kDecodeEnd};
const Texts kAc3Texts{u"AC3Decoder: This is not valid AC3 stream.", u"AC3Decoder: Seek position is out of bounds.",
                          u"AC3Decoder: Seek is not supported on managed stream.",
                          u"AC3Decoder: Reverse mod is not supported on managed stream.",
                          u"AC3Decoder: Function not supported in this decoder.", kDecodeEnd};
const Texts kOpusTexts{u"OpusDecoder: This is not valid Opus stream.", u"OpusDecoder: Seek position is out of bounds.",
                           u"OpusDecoder: Seek is not supported on managed stream.",
                           u"OpusDecoder: Reverse mod is not supported on managed stream.",
                           u"OpusDecoder: Function not supported.", kDecodeFailed};

struct ContractCase {
  const char* name;     // the test's name
  int format;           // FormatCode
  const char* fixture;  // a good stream of the format
  int setup1, setup2;   // Setup's p1, p2 (MPEG and AC-3: count every frame, keep a frame index)
  uint32_t frameSize;   // the codec's frame in sample frames
  const Texts* texts;
  const char* other;    // a fixture of another format, refused too
  size_t cutHeader;     // the first bytes of the fixture, refused
  // Largest sample difference of a seek or a backward run against the forward decode
  // (the MPEG dither depends on the position it starts from); for AC-3, which restarts
  // the codec a frame early, the signal-to-noise ratio it keeps instead (minSnr > 0).
  int maxDiff;
  double minSnr;
  bool ogg;               // damage also rewrites the page checksums, so that it reaches the codec
  int damageSlack;        // frames a damaged stream may deliver past its length; -1: unchecked
  size_t headerSpan;      // the early damage rounds hit only these first bytes
  uint64_t seed;          // of the damage rounds
  const char* damaged[6]; // the fixtures of the damage rounds; none: the good stream
};

const ContractCase kCases[] = {
    {"mpeg_vbr", kFormatMpeg, "mp3/vbr_j44.mp3", 0, 1, 1152, &kMp3Texts, "tone_1s.wav", 417, 8, 0, false, -1, 4000, 42,
     {"mp3/tiny_s8.mp3", "mp3/cbr_s12.mp3", "mp3/vbr_m11.mp3", "mp3/free_s44.mp3", "mp3/mp2_s44.mp2"}},
    {"mpeg_cbr_mono", kFormatMpeg, "mp3/cbr_m44.mp3", 0, 1, 1152, &kMp3Texts, "vorbis_q3.ogg", 417, 8, 0, false, -1,
     4000, 42, {}},
    {"ogg_q3", kFormatOgg, "vorbis_q3.ogg", 0, 0, 4410, &kOggTexts, "oggflac_s16.oga", 100, 0, 0, true, -1, 4000, 7, {}},
    {"ogg_mono", kFormatOgg, "vorbis_mono.ogg", 0, 0, 4410, &kOggTexts, "flac_s16.flac", 100, 0, 0, true, -1, 4000, 7,
     {}},
    {"ogg_51", kFormatOgg, "vorbis_51.ogg", 0, 0, 4410, &kOggTexts, "tone_1s.wav", 100, 0, 0, true, -1, 4000, 7,
     {"vorbis_51.ogg", "vorbis_chained.ogg"}},
    {"flac_s16", kFormatFlac, "flac_s16.flac", 0, 0, 4096, &kFlacTexts, "tone_1s.wav", 30, 0, 0, false, -1, 200, 42, {}},
    {"flac_s24", kFormatFlac, "flac_s24.flac", 0, 0, 4096, &kFlacTexts, "vorbis_q3.ogg", 30, 0, 0, false, -1, 200, 42,
     {}},
    // Written to a pipe: no total in STREAMINFO, no seek table.
    {"flac_nototal", kFormatFlac, "formats/nototal.flac", 0, 0, 4608, &kFlacTexts, "tone_1s.wav", 30, 0, 0, false, -1, 200,
     42, {}},
    {"flac_m8", kFormatFlac, "flac_m8.flac", 0, 0, 4096, &kFlacTexts, "tone_1s.wav", 30, 0, 0, false, -1, 200, 42, {}},
    {"oggflac_s16", kFormatOggFlac, "oggflac_s16.oga", 1, 0, 4096, &kFlacTexts, "vorbis_q3.ogg", 60, 0, 0, true, -1,
     200, 42, {}},
    {"wave", kFormatWave, "tone_1s.wav", 0, 0, 1, &kWaveTexts, "flac_s16.flac", 30, 0, 0, false, 0, 4000, 42,
     {"tone_1s.wav", "sweep_22k_8_mono.wav", "noise_96k_32_stereo.wav"}},
    {"aac", kFormatAac, "aac_lc_stereo_44k.aac", 0, 0, 1024, &kAacTexts, "tone_1s.wav", 200, 0, 0, false, 2048, 4000,
     2026, {"aac_lc_stereo_44k.aac", "aac_lc_mono_48k.aac"}},
    {"ac3", kFormatAc3, "ac3_stereo_48k.ac3", 0, 1, 1536, &kAc3Texts, "aac_lc_stereo_44k.aac", 400, -1, 60.0, false,
     1536, 4000, 31337, {"ac3_51_48k.ac3"}},
    {"opus", kFormatOpus, "formats/stereo.opus", 0, 0, 960, &kOpusTexts, "vorbis_q3.ogg", 60, 0, 0, true, -1, 4000, 11,
     {"formats/stereo.opus", "formats/51.opus", "formats/chained.opus"}},
    {"opus_mono", kFormatOpus, "formats/mono.opus", 0, 0, 960, &kOpusTexts, "formats/vorbis_named.oga", 60, 0, 0, true,
     -1, 4000, 11, {}},
};

// The case's name in the test list instead of its bytes.
void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.name; }

// A decoder of the case's format attached to bytes as the engine attaches it.
struct Opened {
  Opened(const ContractCase& c, const std::vector<uint8_t>& bytes, int setup1, int setup2)
      : src(bytes), dec(CreateDecoder(c.format)) {
    if (!dec || !dec->Setup(setup1, setup2, 0, 0)) return;
    attached = dec->AttachSource(&src.queue, 0, 0, 0);
    // As the engine does; a stream of unknown length refuses it and plays from the start.
    if (attached) dec->SeekSample(0);
  }
  Opened(const ContractCase& c, const std::vector<uint8_t>& bytes) : Opened(c, bytes, c.setup1, c.setup2) {}
  Source src;
  std::unique_ptr<WAudioDecoder> dec;
  bool attached = false;
  uint32_t Length() const { return dec->QueryFormat()->length; }
  uint32_t Capacity() const { return std::max<uint32_t>(1, dec->QueryFormat()->sampleRate / 20); }
};

class DecoderContract : public ::testing::TestWithParam<ContractCase> {
 protected:
  const ContractCase& c() const { return GetParam(); }
  std::vector<uint8_t> Good() const {
    std::vector<uint8_t> b = ReadFileBytes(FixturePath(c().fixture));
    EXPECT_FALSE(b.empty()) << c().fixture;
    return b;
  }
};

bool AllZero(const StreamFormat& f) { return f.sampleRate == 0 && f.channels == 0 && f.length == 0; }

TEST_P(DecoderContract, RefusesWhatIsNotItsStreamWithItsText) {
  const std::vector<uint8_t> good = Good();
  ASSERT_GT(good.size(), c().cutHeader);
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"not audio", std::vector<uint8_t>(5000, 0x41)},
      {"zeros", std::vector<uint8_t>(5000, 0)},
      {"another format", ReadFileBytes(FixturePath(c().other))},
      {"the headers cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(c().cutHeader))},
  };
  std::unique_ptr<WAudioDecoder> dec = CreateDecoder(c().format);
  ASSERT_TRUE(dec);
  ASSERT_EQ(dec->Setup(c().setup1, c().setup2, 0, 0), 1);
  EXPECT_EQ(dec->AttachSource(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(Text(*dec), c().texts->notValid);
  for (const Bad& b : cases) {
    Source s(b.bytes);
    EXPECT_EQ(dec->AttachSource(&s.queue, 0, 0, 0), 0) << b.name;
    ExpectRefused(*dec, c().texts->notValid, c().texts->unattachedDecode, b.name);
  }
  // Fed block by block: it opens (the stream is read as it grows), and seeking and
  // backward are refused with their texts.
  {
    Source fed(good);
    ASSERT_EQ(dec->AttachSource(&fed.queue, 1, 0, 0), 1);
    EXPECT_EQ(dec->SeekSample(0), 0);
    EXPECT_EQ(Text(*dec), c().texts->managedSeek);
    EXPECT_EQ(dec->SetBackward(1), 0);
    EXPECT_EQ(Text(*dec), c().texts->managedReverse);
  }
  Source s(good);
  // The same object then opens a good stream, and a success resets the text.
  ASSERT_EQ(dec->AttachSource(&s.queue, 0, 0, 0), 1);
  EXPECT_EQ(Text(*dec), u"No error.");
  EXPECT_EQ(dec->ReadTags(1, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(Text(*dec), c().texts->noTags);
  EXPECT_EQ(dec->DetachSource(), 1);
  EXPECT_TRUE(AllZero(*dec->QueryFormat()));
  EXPECT_EQ(dec->DetachSource(), 1);  // safe twice
}

TEST_P(DecoderContract, SeeksStayInsideTheStreamAndLandWhereAsked) {
  Opened o(c(), Good());
  ASSERT_TRUE(o.attached);
  const uint32_t len = o.Length(), cap = o.Capacity();
  const Decoded all = DecodeAll(*o.dec, cap);
  EXPECT_EQ(all.lastResult, kDecodeEnd);
  EXPECT_TRUE(all.positionsChained);
  ASSERT_EQ(all.Frames(), len);
  for (uint32_t n : {len, len + 1, 0xffffffffu}) {
    EXPECT_EQ(o.dec->SeekSample(n), 0) << n;
    EXPECT_EQ(Text(*o.dec), c().texts->outOfBounds) << n;
  }
  for (uint32_t n : {0u, 1u, 127u, 1024u, 4095u, 4096u, 4097u, 4410u, 4411u, len / 3, len / 2 + 17,
                     len - 4410, len - 1}) {
    if (n >= len) continue;
    ASSERT_EQ(o.dec->SeekSample(n), 1) << n;
    EXPECT_EQ(Text(*o.dec), u"No error.");
    std::vector<uint32_t> buf(cap);
    DecodeRequest req{};
    req.buffer = buf.data();
    req.frameCount = cap;
    ASSERT_EQ(o.dec->DecodeSamples(&req), kDecodeData) << n;
    EXPECT_EQ(req.startPosition, n);
    EXPECT_EQ(req.endPosition, n + req.frameCount);
    Decoded rest = DecodeAll(*o.dec, cap);
    EXPECT_EQ(rest.lastResult, kDecodeEnd) << n;
    const auto* head = reinterpret_cast<const int16_t*>(buf.data());
    std::vector<int16_t> got(head, head + 2 * req.frameCount);
    got.insert(got.end(), rest.samples.begin(), rest.samples.end());
    ASSERT_EQ(got.size() / 2, len - n) << n;
    if (c().minSnr > 0) {
      // Measured over ten codec frames at least: a shorter tail is mostly the restart.
      if (len - n >= 10 * c().frameSize) {
        EXPECT_GT(SnrDb(got, Tail(all.samples, n)), c().minSnr) << "seek to " << n;
      }
    } else {
      EXPECT_LE(MaxAbsDiff(all.samples, got, 2 * static_cast<size_t>(n)), c().maxDiff) << "seek to " << n;
    }
  }
  // The end stays the end.
  DecodeRequest req{};
  uint32_t buf[8];
  for (int i = 0; i < 3; ++i) {
    req.buffer = buf;
    req.frameCount = 8;
    EXPECT_EQ(o.dec->DecodeSamples(&req), kDecodeEnd);
    EXPECT_EQ(req.frameCount, 0u);
  }
}

TEST_P(DecoderContract, BackwardIsTheForwardDecodeReversed) {
  Opened o(c(), Good());
  ASSERT_TRUE(o.attached);
  const uint32_t cap = o.Capacity();
  const Decoded all = DecodeAll(*o.dec, cap);
  // From inside a codec frame, some blocks in.
  const uint32_t from = std::min<uint32_t>(std::max<uint32_t>(20011, 16 * c().frameSize + 77), o.Length() - 1);
  ASSERT_EQ(o.dec->SeekSample(from), 1);
  ASSERT_EQ(o.dec->SetBackward(1), 1);
  std::vector<uint32_t> buf(cap);
  DecodeRequest req{};
  req.buffer = buf.data();
  req.frameCount = cap;
  ASSERT_EQ(o.dec->DecodeSamples(&req), kDecodeData);
  EXPECT_EQ(req.startPosition, from);
  EXPECT_EQ(req.endPosition, from - req.frameCount);
  const Decoded rest = DecodeAll(*o.dec, cap);
  EXPECT_EQ(rest.lastResult, kDecodeEnd);
  EXPECT_TRUE(rest.positionsChained);
  const auto* head = reinterpret_cast<const int16_t*>(buf.data());
  std::vector<int16_t> got(head, head + 2 * req.frameCount);
  got.insert(got.end(), rest.samples.begin(), rest.samples.end());
  ASSERT_EQ(got.size() / 2, from);
  const std::vector<int16_t> want =
      ReversedFrames(std::vector<int16_t>(all.samples.begin(), all.samples.begin() + 2 * from));
  if (c().minSnr > 0) {
    EXPECT_GT(SnrDb(got, want), c().minSnr);
  } else {
    EXPECT_LE(MaxAbsDiff(want, got), c().maxDiff);
  }
  // Forward again from where the backward run stopped: the start.
  ASSERT_EQ(o.dec->SetBackward(0), 1);
  const Decoded again = DecodeAll(*o.dec, cap);
  ASSERT_EQ(again.Frames(), all.Frames());
  if (c().minSnr > 0) {
    EXPECT_GT(SnrDb(again.samples, all.samples), c().minSnr);
  } else {
    EXPECT_LE(MaxAbsDiff(all.samples, again.samples), c().maxDiff);
  }
}

// Bit flips (early rounds in the headers), truncations and, in Ogg, flips the page
// checksums let through; with every Setup the format has. Whatever attaches decodes to
// its end, seeks and plays backward without a crash or a read outside the block.
// A source fed later, in blocks of 1 to 2000 bytes given whenever the decoder asks for
// more (result 3): the frames are the whole stream's, and every byte is used up. The
// start goes with the attach (WAVE's header, the first frames, FLAC's metadata, Vorbis'
// headers: 32 KiB covers them all).
TEST_P(DecoderContract, FedBlockByBlockDecodesAsTheWholeStream) {
  const std::vector<uint8_t> good = Good();
  Opened whole(c(), good, 0, 0);
  ASSERT_TRUE(whole.attached);
  const Decoded expected = DecodeAll(*whole.dec, whole.Capacity());
  std::unique_ptr<WAudioDecoder> dec = CreateDecoder(c().format);
  ASSERT_TRUE(dec && dec->Setup(0, 0, 0, 0));
  BlockQueue q(false);
  size_t fedTo = std::min<size_t>(good.size(), 32768);
  q.Append(good.data(), static_cast<uint32_t>(fedTo));
  ASSERT_EQ(dec->AttachSource(&q, 1, 0, 0), 1) << c().name;
  Lcg64 g{c().seed};
  const FedDecoded fed = DecodeFed(*dec, q, good, fedTo, [&] { return 1 + g.Next() % 2000; }, whole.Capacity());
  EXPECT_FALSE(fed.askedAfterEnd) << "asked for more after the end";
  EXPECT_TRUE(fed.emptyWhenAsking);
  EXPECT_EQ(fed.lastResult, kDecodeEnd);
  EXPECT_TRUE(fed.positionsChained);
  EXPECT_EQ(fed.fedTo, good.size());
  EXPECT_EQ(q.BlockCount(), 0);
  EXPECT_EQ(fed.samples.size(), expected.samples.size());
  EXPECT_TRUE(fed.samples == expected.samples);
}

TEST_P(DecoderContract, DamagedCopiesEndCleanly) {
  std::vector<const char*> fixtures;
  for (const char* name : c().damaged)
    if (name) fixtures.push_back(name);
  if (fixtures.empty()) fixtures.push_back(c().fixture);
  const bool switches = c().format == kFormatMpeg || c().format == kFormatAc3;
  int opened = 0;
  for (const char* name : fixtures) {
    const std::vector<uint8_t> good = ReadFileBytes(FixturePath(name));
    ASSERT_FALSE(good.empty()) << name;
    Lcg64 rng{c().seed};
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> b = good;
      const size_t span = round < 8 ? std::min(c().headerSpan, b.size()) : b.size();
      const int flips = 1 + static_cast<int>(rng.Next() % 40);
      for (int i = 0; i < flips; ++i) b[rng.Next() % span] ^= static_cast<uint8_t>(1u << (rng.Next() % 8));
      if (c().ogg && round % 2) FixOggCrcs(b);
      if (round % 3 == 2) b.resize(rng.Next() % b.size() + 1);
      for (int mode = 0; mode < (switches ? 2 : 1); ++mode) {
        SCOPED_TRACE(std::string(name) + " round " + std::to_string(round) + " mode " + std::to_string(mode));
        Opened o(c(), b, mode ? 1 - c().setup1 : c().setup1, mode ? 1 - c().setup2 : c().setup2);
        if (!o.attached) {
          const std::vector<std::u16string>& other = c().texts->fieldRefusals;
          if (std::find(other.begin(), other.end(), Text(*o.dec)) == other.end()) {
            EXPECT_EQ(Text(*o.dec), c().texts->notValid);
          }
          continue;
        }
        ++opened;
        const uint32_t len = o.Length(), cap = o.Capacity();
        const Decoded d = DecodeAll(*o.dec, cap, 100000);
        EXPECT_NE(d.lastResult, kDecodeData) << "did not end";
        EXPECT_NE(d.lastResult, -2);
        if (c().damageSlack >= 0) {
          EXPECT_LE(d.Frames(), static_cast<size_t>(len) + c().damageSlack);
        }
        if (len < 10) continue;
        for (uint32_t n : {len / 3, len - 1})
          if (o.dec->SeekSample(n)) {
            EXPECT_NE(DecodeAll(*o.dec, cap, 100000).lastResult, kDecodeData) << n;
          }
        if (o.dec->SeekSample(len / 2) && o.dec->SetBackward(1)) {
          EXPECT_NE(DecodeAll(*o.dec, cap, 20).lastResult, -2) << "backward";
          o.dec->SetBackward(0);
        }
      }
    }
  }
  EXPECT_GT(opened, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderContract, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lyra::test
