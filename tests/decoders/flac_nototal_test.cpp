// FLAC without a total in STREAMINFO (as ffmpeg writes it to a pipe): the length is exact
// from the open; and a stream whose rate or channels change part way ends with the reason.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/decoding.h"
#include "common/flac_splice.h"
#include "decoders/WFLACDecoder.h"

namespace lyra::test {
namespace {

using Attached = test::Attached<WFLACDecoder>;

TEST(FlacNoTotal, LengthIsExactAtTheOpen) {
  const std::string path = FixturePath("formats/nototal.flac");
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 22u);
  // The fixture is what it claims: STREAMINFO's 36-bit total is zero.
  EXPECT_EQ(bytes[8 + 13] & 0x0F, 0);
  EXPECT_EQ(bytes[8 + 14] | bytes[8 + 15] | bytes[8 + 16] | bytes[8 + 17], 0);
  Attached a = AttachNew<WFLACDecoder>(bytes, false);
  ASSERT_EQ(a.attach, 1);
  const std::vector<int16_t> ref = FfmpegS16(path, 2);
  EXPECT_EQ(a.dec->QueryFormat()->length, ref.size() / 2);
  EXPECT_GT(a.dec->QueryFormat()->bitRate, 0u);
  const Decoded d = DecodeAll(*a.dec, 2205);
  EXPECT_TRUE(d.samples == ref);
}

TEST(FlacNoTotal, AnEndTheLastFrameCannotProveGivesTheLengthWhenReached) {
  std::vector<uint8_t> bytes = ReadFileBytes(FixturePath("formats/nototal.flac"));
  ASSERT_FALSE(bytes.empty());
  Attached plain = AttachNew<WFLACDecoder>(bytes, false);
  ASSERT_EQ(plain.attach, 1);
  const uint32_t length = plain.dec->QueryFormat()->length;
  bytes.insert(bytes.end(), 300, 0x55);  // bytes no frame accounts for
  Attached a = AttachNew<WFLACDecoder>(bytes, false);
  ASSERT_EQ(a.attach, 1);
  EXPECT_EQ(a.dec->QueryFormat()->length, 0u);
  EXPECT_EQ(DecodeAll(*a.dec, 2205).Frames(), length);
  EXPECT_EQ(a.dec->QueryFormat()->length, length);
  ASSERT_EQ(a.dec->SeekSample(length / 2), 1);
  EXPECT_EQ(DecodeAll(*a.dec, 2205).Frames(), length - length / 2);
}

TEST(FlacFormatChange, EndsWithTheReasonInTheDecoderAndTheCli) {
  const std::vector<uint8_t> head = ReadFileBytes(FixturePath("formats/part_44k_stereo.flac"));
  Attached whole = AttachNew<WFLACDecoder>(head, false);
  ASSERT_EQ(whole.attach, 1);
  const Decoded first = DecodeAll(*whole.dec, 2205);
  const std::string dir = MakeTempDir();
  struct Case {
    const char* tail;
    const char16_t* text;
  } cases[] = {{"formats/part_22k_mono.flac", u"FLACDecoder: Unsupported sample rate."},
               {"formats/part_44k_mono.flac", u"FLACDecoder: Unsupported channel number."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::vector<uint8_t> tail = ReadFileBytes(FixturePath(c.tail));
    ASSERT_GT(FlacFirstFrame(tail), 0u);
    const std::vector<uint8_t> spliced = SpliceFlac(head, tail);
    Attached a = AttachNew<WFLACDecoder>(spliced, false);
    ASSERT_EQ(a.attach, 1);
    const Decoded d = DecodeAll(*a.dec, 2205);
    EXPECT_EQ(d.lastResult, kDecodeFailed);
    EXPECT_EQ(Text(*a.dec), c.text);
    EXPECT_TRUE(d.samples == first.samples);
    // The command-line tool fails with the text instead of a short file and exit 0.
    const std::string in = dir + "/spliced.flac", out = dir + "/out.wav", err = dir + "/err.txt";
    ASSERT_TRUE(WriteFileBytes(in, spliced));
    EXPECT_NE(RunCommand("'" + BinPath("lyrabox-cli") + "' decode '" + in + "' -o '" + out + "' 2>'" + err + "'"), 0);
    const std::vector<uint8_t> said = ReadFileBytes(err);
    std::string narrow;
    for (char16_t ch : std::u16string(c.text)) narrow += static_cast<char>(ch);
    EXPECT_NE(std::string(said.begin(), said.end()).find(narrow), std::string::npos);
    // Played through the engine (as the player plays it), the end carries the text too.
    EXPECT_NE(RunCommand("'" + BinPath("lyrabox-cli") + "' convert '" + in + "' -o '" + out + "' 2>'" + err + "'"), 0);
    const std::vector<uint8_t> engineSaid = ReadFileBytes(err);
    EXPECT_NE(std::string(engineSaid.begin(), engineSaid.end()).find(narrow), std::string::npos);
  }
}

}  // namespace
}  // namespace lyra::test
