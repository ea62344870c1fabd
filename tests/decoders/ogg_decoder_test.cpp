// WOggDecoder against libvorbisfile's own totals and ffmpeg's decode of the same files.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "decoders/WOggDecoder.h"
#include "common/decoding.h"
#include "tests/decoders/ogg_pages.h"

namespace lyra::test {
namespace {

using Attached = test::Attached<WOggDecoder>;

Attached Open(const std::vector<uint8_t>& bytes) { return AttachNew<WOggDecoder>(bytes); }

Attached OpenFile(const std::string& name) { return Open(ReadFileBytes(FixturePath(name))); }

// What the library itself says of the file's first stream.
struct LibraryView {
  int64_t total = -1;
  long links = 0;
  vorbis_info info{};
};

LibraryView Library(const std::string& name) {
  LibraryView v;
  OggVorbis_File f;
  if (ov_fopen(FixturePath(name).c_str(), &f) != 0) return v;
  v.total = ov_pcm_total(&f, 0);
  v.links = ov_streams(&f);
  v.info = *ov_info(&f, 0);
  ov_clear(&f);
  return v;
}

// The lag (frames) at which got best matches ref, searched in +-range.
long BestLag(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, long range) {
  long best = 0;
  double bestSnr = -1e9;
  for (long lag = -range; lag <= range; ++lag) {
    double s = LaggedSnrDb(ref, got, lag);
    if (s > bestSnr) bestSnr = s, best = lag;
  }
  return best;
}

struct RefCase {
  const char* file;
  const char* description;
  uint32_t rate, channels, variable;
  double minSnrDb;  // against ffmpeg's own Vorbis decoder
};

// SNR floors sit about 10 dB under what was measured (about 111 dB; 107 dB for the 5.1
// downmix), so that a slip of one sample or a wrong channel map fails while the two
// decoders' rounding differences pass.
const RefCase kRefCases[] = {
    {"vorbis_q-1.ogg", "VORBIS OGG STEREO", 44100, 2, 1, 100},
    {"vorbis_q3.ogg", "VORBIS OGG STEREO", 44100, 2, 1, 100},
    {"vorbis_q8.ogg", "VORBIS OGG STEREO", 44100, 2, 1, 100},
    {"vorbis_cbr.ogg", "VORBIS OGG STEREO", 44100, 2, 0, 100},
    {"vorbis_mono.ogg", "VORBIS OGG MONO", 32000, 1, 1, 100},
    {"vorbis_51.ogg", "VORBIS OGG MULTI CHANNEL", 48000, 6, 1, 95},
    {"vorbis_cut.ogg", "VORBIS OGG STEREO", 44100, 2, 1, 100},
};

class OggReference : public ::testing::TestWithParam<RefCase> {};

TEST_P(OggReference, LengthFormatAndSamplesMatch) {
  const RefCase& c = GetParam();
  LibraryView lib = Library(c.file);
  ASSERT_GT(lib.total, 0) << c.file;
  Attached a = OpenFile(c.file);
  ASSERT_EQ(a.attach, 1) << c.file;
  EXPECT_EQ(Text(*a.dec), u"No error.");
  StreamFormat f = *a.dec->QueryFormat();
  EXPECT_EQ(f.sampleRate, c.rate);
  EXPECT_EQ(f.channels, c.channels);
  EXPECT_EQ(f.bitsPerSample, 16u);
  EXPECT_EQ(f.blockValue, 4u);
  EXPECT_EQ(f.variableBitRate, c.variable);
  EXPECT_STREQ(f.description, c.description);
  EXPECT_EQ(f.length, lib.total);
  EXPECT_GT(f.bitRate, 8000u);
  EXPECT_EQ(a.dec->QueryBitrate(1), f.bitRate);

  ASSERT_EQ(a.dec->SeekSample(0), 1);
  Decoded d = DecodeAll(*a.dec);
  EXPECT_EQ(d.lastResult, kDecodeEnd);
  EXPECT_TRUE(d.positionsChained);
  EXPECT_EQ(d.Frames(), f.length);
  EXPECT_GT(a.dec->QueryBitrate(0), 0u);

  // More than two channels are mixed down as ffmpeg does; fewer keep their own.
  std::vector<int16_t> ref = c.channels > 2 ? Ffmpeg(FixturePath(c.file)) : FfmpegS16(FixturePath(c.file), c.channels);
  // ffmpeg ends some mono streams up to one short block early; the library's total is
  // the length that counts, and the part both have must line up exactly.
  ASSERT_LE(ref.size(), d.samples.size());
  EXPECT_LE(d.samples.size() - ref.size(), c.channels == 1 ? 2u * 256 : 0u);
  double snr = LaggedSnrDb(ref, d.samples);
  RecordProperty("snr_db", std::to_string(snr));
  std::printf("%s: SNR %.1f dB against ffmpeg\n", c.file, snr);
  EXPECT_GE(snr, c.minSnrDb);
  EXPECT_EQ(BestLag(ref, d.samples, 8), 0);
  if (c.channels == 1) {
    for (size_t i = 0; i < d.Frames(); ++i) ASSERT_EQ(d.samples[2 * i], d.samples[2 * i + 1]) << i;
  }
  for (int i = 0; i < 2; ++i) {
    DecodeRequest req{};
    uint32_t buf[16];
    req.buffer = buf;
    req.frameCount = 16;
    EXPECT_EQ(a.dec->DecodeSamples(&req), kDecodeEnd);
    EXPECT_EQ(req.frameCount, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OggReference, ::testing::ValuesIn(kRefCases), [](const auto& info) {
  std::string n = info.param.file;
  for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(OggDecoder, MultiChannelDownmixKeepsLeftAndRightApart) {
  // Each 5.1 channel carries its own tone (FL 200, FR 400, C 600, LFE 800, RL 1000,
  // RR 60 Hz): the fronts and rears stay on their side, the centre goes to both and the
  // LFE to neither.
  Attached a = OpenFile("vorbis_51.ogg");
  ASSERT_EQ(a.attach, 1);
  Decoded d = DecodeAll(*a.dec);
  const double rate = 48000;
  auto power = [&](int ch, double hz) {
    double re = 0, im = 0;
    size_t n = std::min<size_t>(d.Frames(), 48000);
    for (size_t i = 0; i < n; ++i) {
      double w = 2 * M_PI * hz * static_cast<double>(i) / rate;
      re += d.samples[2 * i + ch] * std::cos(w);
      im += d.samples[2 * i + ch] * std::sin(w);
    }
    return (re * re + im * im) / (static_cast<double>(n) * static_cast<double>(n));
  };
  const double centre = power(0, 600);
  EXPECT_GT(centre, 1000.0);
  EXPECT_NEAR(power(1, 600), centre, centre * 0.05);
  for (int ch = 0; ch < 2; ++ch) {
    double own[2] = {ch ? power(1, 400) : power(0, 200), ch ? power(1, 60) : power(0, 1000)};
    double other[2] = {ch ? power(1, 200) : power(0, 400), ch ? power(1, 1000) : power(0, 60)};
    // Fronts at full level, rears at -3 dB, both over the same scale.
    EXPECT_NEAR(own[0], 2 * centre, 2 * centre * 0.1) << ch;
    EXPECT_NEAR(own[1], centre, centre * 0.1) << ch;
    EXPECT_LT(other[0], centre * 1e-4) << ch;
    EXPECT_LT(other[1], centre * 1e-4) << ch;
    EXPECT_LT(power(ch, 800), centre * 1e-4) << ch;
  }
}

TEST(OggDecoder, ChainedFileEndsAfterItsFirstStream) {
  ASSERT_EQ(Library("vorbis_chained.ogg").links, 2);
  Attached first = OpenFile("vorbis_q3.ogg");
  Attached chained = OpenFile("vorbis_chained.ogg");
  ASSERT_EQ(first.attach, 1);
  ASSERT_EQ(chained.attach, 1);
  EXPECT_EQ(chained.dec->QueryFormat()->length, first.dec->QueryFormat()->length);
  Decoded a = DecodeAll(*first.dec);
  Decoded b = DecodeAll(*chained.dec);
  EXPECT_EQ(b.lastResult, kDecodeEnd);
  EXPECT_TRUE(a.samples == b.samples);
  // Seeking near the end of the first stream still ends at its end.
  uint32_t len = chained.dec->QueryFormat()->length;
  ASSERT_EQ(chained.dec->SeekSample(len - 100), 1);
  EXPECT_EQ(DecodeAll(*chained.dec).Frames(), 100u);
}

// A stream cut before its last page, whose last complete page carries no granule
// position: nothing in the file tells its length.
std::vector<uint8_t> UnknownLengthFile() {
  auto b = ReadFileBytes(FixturePath("vorbis_cut.ogg"));
  auto pages = OggPages(b);
  EXPECT_GT(pages.size(), 3u);
  EXPECT_LT(pages.back().offset + pages.back().length, b.size());  // a partial page follows
  if (!pages.empty()) SetGranule(b, pages.back(), -1);
  return b;
}

TEST(OggDecoder, UnknownLengthReportsZeroAndRefusesEverySeek) {
  Attached a = Open(UnknownLengthFile());
  ASSERT_EQ(a.attach, 1);
  EXPECT_EQ(a.dec->QueryFormat()->length, 0u);
  EXPECT_GT(a.dec->QueryFormat()->bitRate, 0u);  // the nominal rate
  for (uint32_t n : {0u, 1u, 44100u, 0xffffffffu}) {
    EXPECT_EQ(a.dec->SeekSample(n), 0) << n;
    EXPECT_EQ(Text(*a.dec), u"OggDecoder: Seek position is out of bounds.");
  }
  // It still plays: the same audio as the file it came from.
  Decoded d = DecodeAll(*a.dec);
  EXPECT_EQ(d.lastResult, kDecodeEnd);
  Attached cut = OpenFile("vorbis_cut.ogg");
  Decoded ref = DecodeAll(*cut.dec);
  ASSERT_GE(d.Frames(), ref.Frames());
  EXPECT_TRUE(std::equal(ref.samples.begin(), ref.samples.end(), d.samples.begin()));
}

TEST(OggDecoder, LostPageIsPlayedOver) {
  auto good = ReadFileBytes(FixturePath("vorbis_q8.ogg"));
  auto pages = OggPages(good);
  ASSERT_GT(pages.size(), 5u);
  std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<long>(pages[3].offset));
  b.insert(b.end(), good.begin() + static_cast<long>(pages[4].offset), good.end());
  Attached a = Open(b);
  ASSERT_EQ(a.attach, 1);
  Decoded d = DecodeAll(*a.dec);
  EXPECT_EQ(d.lastResult, kDecodeEnd);
  Attached whole = OpenFile("vorbis_q8.ogg");
  Decoded ref = DecodeAll(*whole.dec);
  // Less audio than the whole file, but audio after the hole as well.
  EXPECT_LT(d.Frames(), ref.Frames());
  EXPECT_GT(d.Frames(), ref.Frames() / 2);
  EXPECT_TRUE(std::equal(ref.samples.end() - 20000, ref.samples.end(), d.samples.end() - 20000));
}

// --- Refusals and damaged input -------------------------------------------------------------

// What only looks like a Vorbis stream (the refusals every decoder makes:
// decoder_contract_test.cpp).
TEST(OggDecoder, RefusalsCarryTheirTexts) {
  auto good = ReadFileBytes(FixturePath("vorbis_q3.ogg"));
  ASSERT_FALSE(good.empty());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"capture pattern only", {'O', 'g', 'g', 'S'}},
      {"first page only", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(OggPages(good)[0].length))},
  };
  // A chain whose first stream goes on after the second one began: the library's seek
  // corrupts its own state on such a file.
  {
    auto second = ReadFileBytes(FixturePath("vorbis_second.ogg"));
    auto pages = OggPages(good);
    ASSERT_GT(pages.size(), 4u);
    size_t cut = pages[3].offset;
    std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<long>(cut));
    b.insert(b.end(), second.begin(), second.end());
    b.insert(b.end(), good.begin() + static_cast<long>(cut), good.end());
    cases.push_back({"overlapping links", b});
    // A page of a stream that has no first page, and a page given twice.
    auto other = ReadFileBytes(FixturePath("vorbis_51.ogg"));
    auto otherPages = OggPages(other);
    ASSERT_GT(otherPages.size(), 3u);
    std::vector<uint8_t> orphan(good.begin(), good.begin() + static_cast<long>(cut));
    orphan.insert(orphan.end(), other.begin() + static_cast<long>(otherPages[3].offset),
                  other.begin() + static_cast<long>(otherPages[3].offset + otherPages[3].length));
    orphan.insert(orphan.end(), good.begin() + static_cast<long>(cut), good.end());
    cases.push_back({"page of a stream never begun", orphan});
    std::vector<uint8_t> twice(good.begin(), good.begin() + static_cast<long>(pages[3].offset + pages[3].length));
    twice.insert(twice.end(), good.begin() + static_cast<long>(cut), good.end());
    cases.push_back({"page repeated", twice});
  }
  for (auto& c : cases) {
    Attached a = Open(c.bytes);
    EXPECT_EQ(a.attach, 0) << c.name;
    ExpectRefused(*a.dec, u"OggDecoder: This is not valid ogg stream.", kDecodeFailed, c.name);
  }
}

// One decoder, streams in turn, each as a fresh one plays it.
TEST(OggDecoder, DecoderIsReusedAcrossStreams) {
  WOggDecoder dec;
  ASSERT_EQ(dec.Setup(0, 0, 0, 0), 1);
  for (const char* name : {"vorbis_mono.ogg", "vorbis_51.ogg", "vorbis_q8.ogg"}) {
    EXPECT_EQ(dec.DetachSource(), 1);
    EXPECT_EQ(dec.QueryFormat()->sampleRate, 0u);
    Source s(ReadFileBytes(FixturePath(name)));
    ASSERT_EQ(dec.AttachSource(&s.queue, 0, 0, 0), 1) << name;
    Attached fresh = OpenFile(name);
    EXPECT_TRUE(DecodeAll(dec).samples == DecodeAll(*fresh.dec).samples) << name;
  }
  dec.DetachSource();
}

// A setup header whose first codebook claims three codewords of one bit: the header
// parses, but the library cannot build the codebook, and asking it to decode again after
// that failure would divide by zero inside it.
TEST(OggDecoder, CodebookTheLibraryCannotBuildEndsTheStream) {
  auto b = ReadFileBytes(FixturePath("vorbis_q3.ogg"));
  const uint8_t sig[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
  auto at = std::search(b.begin(), b.end(), std::begin(sig), std::end(sig));
  ASSERT_NE(at, b.end());
  const size_t bits = static_cast<size_t>(at - b.begin() + 7) * 8;
  auto bit = [&](size_t i) { return (b[(bits + i) / 8] >> ((bits + i) % 8)) & 1; };
  // Codebook 0 after the 8-bit count: sync, 16-bit dimensions, 24-bit entries, then the
  // ordered and sparse flags (both clear here) and 5 bits of length per entry.
  ASSERT_EQ(bit(72), 0);
  ASSERT_EQ(bit(73), 0);
  for (size_t i = 74; i < 74 + 15; ++i) b[(bits + i) / 8] &= static_cast<uint8_t>(~(1u << ((bits + i) % 8)));
  FixOggCrcs(b);

  Attached a = Open(b);
  if (a.attach) {
    Decoded d = DecodeAll(*a.dec, 2205, 1000);
    EXPECT_NE(d.lastResult, kDecodeData);
    EXPECT_EQ(a.dec->SeekSample(0), 0);
    EXPECT_EQ(Text(*a.dec), u"OggDecoder: Unknown error.");
    EXPECT_EQ(a.dec->SetBackward(1), 1);
    EXPECT_NE(DecodeAll(*a.dec).lastResult, kDecodeData);
    EXPECT_EQ(a.dec->SetBackward(0), 1);
    EXPECT_NE(DecodeAll(*a.dec).lastResult, kDecodeData);
  } else {
    EXPECT_EQ(Text(*a.dec), u"OggDecoder: This is not valid ogg stream.");
  }
}

}  // namespace
class OggFed : public ::testing::TestWithParam<const char*> {};

TEST_P(OggFed, FedLaterInSmallBlocksDecodesAsTheWholeFile) {
  std::vector<uint8_t> bytes = ReadFileBytes(FixturePath(GetParam()));
  ASSERT_GT(bytes.size(), 20000u);
  Source whole(bytes);
  WOggDecoder ref;
  ASSERT_EQ(ref.Setup(0, 0, 0, 0), 1);
  ASSERT_EQ(ref.AttachSource(&whole.queue, 0, 0, 0), 1);
  const std::vector<int16_t> expected = DecodeAll(ref).samples;

  WOggDecoder dec;
  ASSERT_EQ(dec.Setup(0, 0, 0, 0), 1);
  BlockQueue q(false);
  size_t fedTo = 16384;  // the three header packets and more
  q.Append(bytes.data(), static_cast<uint32_t>(fedTo));
  ASSERT_EQ(dec.AttachSource(&q, 1, 0, 0), 1);
  EXPECT_EQ(dec.QueryFormat()->sampleRate, ref.QueryFormat()->sampleRate);
  EXPECT_EQ(dec.QueryFormat()->length, 0u);
  Lcg g{9};
  const FedDecoded fed = DecodeFed(dec, q, bytes, fedTo, [&] { return 1 + g.Next() % 4000; });
  EXPECT_FALSE(fed.askedAfterEnd);
  EXPECT_EQ(fed.lastResult, kDecodeEnd);
  EXPECT_TRUE(fed.positionsChained);
  EXPECT_GT(fed.needs, 0);
  EXPECT_TRUE(fed.samples == expected) << fed.samples.size() << " vs " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(Files, OggFed,
                         ::testing::Values("vorbis_cbr.ogg", "world_vorbis_link1.ogg", "vorbis_chained.ogg",
                                           "vorbis_51.ogg"),
                         [](const auto& info) { return "file" + std::to_string(info.index); });

}  // namespace lyra::test
