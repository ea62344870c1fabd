// Tags and covers: texts written by the usual tools read back exactly through the
// engine, legacy Chinese bytes decode, pictures decode to the reference pixels, and
// hostile tags fail cleanly.
#include <gtest/gtest.h>

#include <taglib/apetag.h>
#include <taglib/mpegfile.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "platform/Raster.h"
#include "platform/Text.h"
#include "tags/PictureDecode.h"
#include "tags/TagReader.h"
#include "tags/id3_build.h"

namespace lyra::test {
namespace {

// One row of the table below: a fixture, the tag kind to ask for, and the exact UTF-8 texts that
// must come back. An empty string means the field must read back empty, so a row also catches text
// turning up in a field the file never had. The track is a text, not a number, so "3/12" keeps its
// total.
struct Expect {
  const char* fixture;
  int kind;
  const char* title;
  const char* artist;
  const char* album;
  const char* year;
  const char* comment;
  const char* genre;
  const char* track;
};

class FileTags : public ::testing::TestWithParam<Expect> {};

TEST_P(FileTags, EveryFieldReadsBackAsWritten) {
  const Expect& e = GetParam();
  EnginePtr engine = MakeEngine();
  StreamTags t;
  ASSERT_EQ(1, engine->ReadFileTags(FixturePath(e.fixture).c_str(), kFormatAuto, e.kind, &t))
      << engine->LastErrorText();
  EXPECT_STREQ(e.title, t.title);
  EXPECT_STREQ(e.artist, t.artist);
  EXPECT_STREQ(e.album, t.album);
  EXPECT_STREQ(e.year, t.year);
  EXPECT_STREQ(e.comment, t.comment);
  EXPECT_STREQ(e.genre, t.genre);
  EXPECT_STREQ(e.track, t.track);
  // The wide call gives the same texts.
  StreamTags w;
  // Only the title and the track are compared here, which covers a non-ASCII text ("Vier ü") and a
  // text with a slash in UTF-16.
  std::u16string name = Utf8ToUtf16(FixturePath(e.fixture));
  ASSERT_EQ(1, engine->ReadFileTagsWide(name.c_str(), kFormatAuto, e.kind, &w));
  EXPECT_EQ(Utf8ToUtf16(e.title), std::u16string(w.titleWide));
  EXPECT_EQ(Utf8ToUtf16(e.track), std::u16string(w.trackWide));
}

// tag_v1.mp3 appears twice on purpose: asked for by kind, and through kTagBest, which has to fall
// back to ID3v1 when the file holds nothing else. The v1 rows also fix the track as a bare "5" and
// the missing album as an empty text.
INSTANTIATE_TEST_SUITE_P(
    Tools, FileTags,
    ::testing::Values(
        Expect{"tag_v23.mp3", kTagId3v2, "Tone One", "The Artist", "An Album", "2019", "", "Rock", "3/12"},
        Expect{"tag_v24.mp3", kTagBest, "Vier ü", "The Artist", "An Album", "2019", "", "Rock", "3/12"},
        Expect{"tag_comment.mp3", kTagBest, "Tone One", "The Artist", "An Album", "2019", "A comment", "Rock", "3/12"},
        Expect{"tag_v1.mp3", kTagId3v1, "Old One", "Old Artist", "", "1999", "", "", "5"},
        Expect{"tag_v1.mp3", kTagBest, "Old One", "Old Artist", "", "1999", "", "", "5"},
        Expect{"tag_full.flac", kTagBest, "Flac Title", "Flac Artist", "Flac Album", "2021-05-01", "flac comment", "Jazz", "7"},
        Expect{"tag.ogg", kTagBest, "Ogg Title", "Ogg Artist", "", "2020", "", "", "2"},
        Expect{"tag.oga", kTagBest, "OggFlac Title", "The Artist", "An Album", "2019", "", "Rock", "3/12"},
        Expect{"tag_info.wav", kTagBest, "Wave Title", "The Artist", "An Album", "2019", "", "Rock", "3"}));

TEST(FileTagsMissing, AFileWithoutTheKindAskedForGivesError26) {
  EnginePtr engine = MakeEngine();
  StreamTags t;
  // Asking for one kind must not fall back to another: tag_v23.mp3 has readable texts, yet asking
  // it for ID3v1 fails. Only kTagBest may choose, and it fails just for the file with no tag.
  struct Case { const char* fixture; int kind; } cases[] = {
      {"tag_none.mp3", kTagBest}, {"tag_v23.mp3", kTagId3v1}, {"tag_v1.mp3", kTagId3v2},
      {"tag_full.flac", kTagId3v2}, {"tag_plain.flac", kTagId3v1}};
  for (const Case& c : cases) {
    EXPECT_EQ(0, engine->ReadFileTags(FixturePath(c.fixture).c_str(), kFormatAuto, c.kind, &t)) << c.fixture;
    EXPECT_STREQ("Can't find ID3 tag", engine->LastErrorText()) << c.fixture;
  }
  // A file that can't be opened and a null result pointer each have their own error text, so a
  // caller can tell them from a file that merely has no tag.
  EXPECT_EQ(0, engine->ReadFileTags("/nonexistent/x.mp3", kFormatAuto, kTagBest, &t));
  EXPECT_STREQ("File open error.", engine->LastErrorText());
  EXPECT_EQ(0, engine->ReadFileTags(FixturePath("tag_v1.mp3").c_str(), kFormatAuto, kTagBest, nullptr));
  EXPECT_STREQ("Invalid function parameters.", engine->LastErrorText());
}

TEST(FileTagsFull, ReplayGainAndTheFrontCoverOfAFlacFile) {
  EnginePtr engine = MakeEngine();
  FullTags f;
  ASSERT_EQ(1, engine->ReadFileTagsFull(FixturePath("tag_full.flac").c_str(), kFormatAuto, &f, kPictureBytes));
  EXPECT_STREQ("Flac Title", f.texts.title);
  // The two has flags are asserted before the numbers, since a gain or peak means nothing unless
  // its flag is set.
  ASSERT_EQ(1, f.hasTrackGain);
  ASSERT_EQ(1, f.hasAlbumGain);
  EXPECT_FLOAT_EQ(-6.48f, f.trackGain);
  EXPECT_FLOAT_EQ(0.987654f, f.trackPeak);
  EXPECT_FLOAT_EQ(1.25f, f.albumGain);
  EXPECT_FLOAT_EQ(0.5f, f.albumPeak);
  const auto jpeg = ReadFileBytes(FixturePath("tag_cover.jpg"));
  ASSERT_EQ(jpeg.size(), f.pictureBytes);
  EXPECT_EQ(0, std::memcmp(jpeg.data(), f.picture, jpeg.size()));
  // Type 3 is the front cover in the picture numbering that FLAC shares with ID3v2.
  EXPECT_EQ(3, f.pictureType);
  EXPECT_STREQ("image/jpeg", f.pictureMime);
  EXPECT_EQ(nullptr, f.bitmap);  // not asked to decode
  // Without picture flags no picture is handed out.
  ASSERT_EQ(1, engine->ReadFileTagsFull(FixturePath("tag_full.flac").c_str(), kFormatAuto, &f, 0));
  EXPECT_EQ(nullptr, f.picture);
  EXPECT_EQ(0u, f.pictureBytes);
}

// ---- covers ----

std::vector<uint8_t> RgbOf(const RasterImage& img) {
  // Writes the rows from top to bottom as R, G, B bytes, the layout of the .rgb references. A
  // pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0x123456 becomes
  // 0x12, 0x34, 0x56; the top byte is dropped.
  std::vector<uint8_t> out;
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) {
      uint32_t p = img.Row(y)[x];
      out.push_back(static_cast<uint8_t>(p >> 16));
      out.push_back(static_cast<uint8_t>(p >> 8));
      out.push_back(static_cast<uint8_t>(p));
    }
  return out;
}

struct CoverCase {
  const char* fixture;   // a tagged file or the picture itself
  const char* reference; // raw RGB of the picture made by ffmpeg
  int width, height;
  int tolerance;         // JPEG decoders may differ in their last bit of rounding
};

class Covers : public ::testing::TestWithParam<CoverCase> {};

TEST_P(Covers, DecodeToTheReferencePixels) {
  const CoverCase& c = GetParam();
  EnginePtr engine = MakeEngine();
  // Owns the picture only when the test decodes it itself. For a tagged file img points at the
  // bitmap handed out in f, which the test doesn't free, so the engine stays alive until the
  // comparison is over.
  std::unique_ptr<RasterImage> direct;
  const RasterImage* img = nullptr;
  FullTags f;
  std::string path = FixturePath(c.fixture);
  // Tagged files take the whole path through the engine, while bare pictures go straight to
  // DecodePicture. Both end in img, so one comparison serves the two paths.
  if (path.ends_with(".mp3") || path.ends_with(".flac")) {
    ASSERT_EQ(1, engine->ReadFileTagsFull(path.c_str(), kFormatAuto, &f, kPictureDecode)) << engine->LastErrorText();
    ASSERT_NE(nullptr, f.bitmap);
    EXPECT_EQ(c.width, f.bitmapWidth);
    EXPECT_EQ(c.height, f.bitmapHeight);
    img = static_cast<const RasterImage*>(f.bitmap);
  } else {
    auto bytes = ReadFileBytes(path);
    PictureResult r;
    direct = DecodePicture(bytes.data(), bytes.size(), &r);
    ASSERT_NE(nullptr, direct);
    img = direct.get();
  }
  ASSERT_EQ(c.width, img->Width());
  ASSERT_EQ(c.height, img->Height());
  const auto want = ReadFileBytes(FixturePath(c.reference));
  const auto got = RgbOf(*img);
  // Has to stop the test on a mismatch, because the loop below indexes both buffers by the size of
  // want. A 67 x 45 picture gives 67 * 45 * 3 = 9045 bytes.
  ASSERT_EQ(want.size(), got.size());
  int worst = 0;
  // The bytes are promoted to int before the subtraction, so 10 - 12 gives -2 and not a wrapped
  // 254. The largest difference over all channels counts, so a single bad pixel can't hide in an
  // average.
  for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(want[i] - got[i]));
  EXPECT_LE(worst, c.tolerance);
}

// The PNG and BMP rows must match exactly and only the JPEG row has a tolerance. The first two
// rows share one reference, so the PNG inside the tag and the PNG file must decode alike.
INSTANTIATE_TEST_SUITE_P(Formats, Covers,
                         ::testing::Values(CoverCase{"tag_v23.mp3", "tag_cover_png.rgb", 67, 45, 0},
                                           CoverCase{"tag_cover.png", "tag_cover_png.rgb", 67, 45, 0},
                                           CoverCase{"tag_cover.bmp", "tag_cover_bmp.rgb", 21, 13, 0},
                                           CoverCase{"tag_full.flac", "tag_cover_jpg.rgb", 40, 30, 3}));

TEST(Pictures, DamagedOrUnknownImagesAreRefusedWithoutReadingPastThem) {
  auto png = ReadFileBytes(FixturePath("tag_cover.png"));
  auto bmp = ReadFileBytes(FixturePath("tag_cover.bmp"));
  auto jpg = ReadFileBytes(FixturePath("tag_cover.jpg"));
  // The cut files keep their first bytes, so the format is still recognised and the answer must be
  // kDamaged, not kUnsupported. For the PNG, 40 bytes hold the 8-byte signature, the 25-byte IHDR
  // chunk and 7 bytes of what follows. The whole JPEG is the control that shows the others fail
  // because of the cut.
  struct Case { std::vector<uint8_t> bytes; PictureResult want; } cases[] = {
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, PictureResult::kUnsupported},
      {std::vector<uint8_t>(png.begin(), png.begin() + 40), PictureResult::kDamaged},
      // libjpeg pads a cut scan with grey: refused all the same.
      {std::vector<uint8_t>(jpg.begin(), jpg.end() - 200), PictureResult::kDamaged},
      {jpg, PictureResult::kOk},
      {std::vector<uint8_t>(jpg.begin(), jpg.begin() + 10), PictureResult::kDamaged},
      {std::vector<uint8_t>(bmp.begin(), bmp.begin() + 60), PictureResult::kDamaged},
  };
  // A BMP that claims 60000 x 60000 pixels.
  std::vector<uint8_t> huge = bmp;
  // A BMP header stores the width at offset 18 and the height at 22, each as four little-endian
  // bytes, so 60 EA 00 00 is 0xEA60 = 60000. At 4 bytes a pixel that is 14.4 billion bytes, more
  // than 32 bits can count, so the size must be refused from the header alone.
  huge[18] = 0x60; huge[19] = 0xEA; huge[20] = 0; huge[21] = 0;
  huge[22] = 0x60; huge[23] = 0xEA; huge[24] = 0; huge[25] = 0;
  for (const auto& c : cases) {
    // An exact-size heap copy, so AddressSanitizer sees a read past the end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    PictureResult r;
    auto img = DecodePicture(exact.get(), c.bytes.size(), &r);
    EXPECT_EQ(c.want, r);
    // An image comes back exactly when the result is kOk: a damaged picture must not yield a
    // partly decoded raster.
    EXPECT_EQ(c.want == PictureResult::kOk, img != nullptr);
  }
  PictureResult r;
  EXPECT_EQ(nullptr, DecodePicture(huge.data(), huge.size(), &r));
  EXPECT_EQ(PictureResult::kTooLarge, r);
}

// A small JPEG whose frame header claims a huge image: over the pixel cap it is refused
// before anything is allocated; just under it, the cut data is found and refused.
TEST(Pictures, HugeClaimsOfSmallJpegsAreRefused) {
  auto jpg = ReadFileBytes(FixturePath("tag_cover.jpg"));
  ASSERT_FALSE(jpg.empty());
  // The two rows stand on either side of the cap. 4096 x 4096 is 16777216 pixels and must pass the
  // size check to reach the data, while 16384 x 2048 is twice that and must stop before it.
  struct Case { uint16_t w, h; PictureResult want; } cases[] = {
      {16384, 2048, PictureResult::kTooLarge},  // 32 megapixels: 128 MiB as a raster
      {4096, 4096, PictureResult::kDamaged},    // at the cap; the scan ends long before
  };
  for (const Case& c : cases) {
    auto bytes = JpegClaiming(jpg, c.w, c.h);
    ASSERT_FALSE(bytes.empty());
    PictureResult r;
    EXPECT_EQ(nullptr, DecodePicture(bytes.data(), bytes.size(), &r)) << c.w << "x" << c.h;
    EXPECT_EQ(c.want, r) << c.w << "x" << c.h;
  }
}

TEST(Pictures, PaintAtSizeCopiesAndStretchingIsSmooth) {
  auto src = RasterImage::Create(2, 1);
  src->Row(0)[0] = 0x000000;
  src->Row(0)[1] = 0xFFFFFF;
  auto dst = RasterImage::Create(6, 3);
  dst->Fill(0x123456);
  RasterDC dc(dst.get());
  EnginePtr engine = MakeEngine();
  // Width and height 0 mean the picture's own size. Painted at (1, 1), the 2 x 1 source covers
  // only columns 1 and 2 of row 1.
  ASSERT_EQ(1, engine->PaintPictureOnDC(&dc, 1, 1, 0, 0, src.get()));
  EXPECT_EQ(0x000000u, dst->Row(1)[1]);
  EXPECT_EQ(0xFFFFFFu, dst->Row(1)[2]);
  EXPECT_EQ(0x123456u, dst->Row(0)[1]);  // nothing outside the picture
  // Stretched to 6 x 3: a ramp from black to white, level within each column.
  ASSERT_EQ(1, engine->PaintPictureOnDC(&dc, 0, 0, 6, 3, src.get()));
  // Starts below every channel value, so that a black first column passes the check for a ramp
  // that never falls.
  int last = -1;
  for (int x = 0; x < 6; ++x) {
    int v = static_cast<int>(dst->Row(1)[x] & 0xFF);
    EXPECT_GE(v, last);
    // The source is one row high, so stretching it down must give equal rows.
    EXPECT_EQ(dst->Row(0)[x], dst->Row(2)[x]);
    last = v;
  }
  EXPECT_EQ(0, static_cast<int>(dst->Row(1)[0] & 0xFF));
  EXPECT_EQ(255, static_cast<int>(dst->Row(1)[5] & 0xFF));
  // Columns 2 and 3 tell smooth scaling from plain copying. Repeating the nearest pixel would give
  // 0, 0, 0, 255, 255, 255, which passes the checks on the ramp and its ends but fails here.
  EXPECT_GT(static_cast<int>(dst->Row(1)[2] & 0xFF), 0);
  EXPECT_LT(static_cast<int>(dst->Row(1)[3] & 0xFF), 255);
  // Shrinking 2 x 1 into one pixel averages.
  ASSERT_EQ(1, engine->PaintPictureOnDC(&dc, 0, 0, 1, 1, src.get()));
  // The mean of 0 and 255 is 127.5, so either way of rounding is accepted.
  EXPECT_NEAR(128, static_cast<int>(dst->Row(0)[0] & 0xFF), 1);
  EXPECT_EQ(0, engine->PaintPictureOnDC(nullptr, 0, 0, 0, 0, src.get()));
}

TEST(FileTagsFull, AnUnsupportedPictureGivesError20WithTheTextsKept) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/gif.mp3";
  std::filesystem::copy_file(FixturePath("tag_v23.mp3"), path);
  // Gives the copy a title of its own, so the check on the kept texts can't be met by the
  // fixture's "Tone One".
  ASSERT_EQ(0, RunCommand("id3v2 --id3v2-only -t 'Gif Cover' " + path + " >/dev/null"));
  {
    // Replace the picture by a GIF through TagLib.
    TagLib::MPEG::File file(path.c_str());
    // Only checks that TagLib still opens the retagged copy. The picture itself is changed further
    // down, by overwriting bytes.
    ASSERT_TRUE(file.isValid());
  }
  auto bytes = ReadFileBytes(path);
  // The PNG signature inside the APIC frame becomes a GIF's.
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  auto it = std::search(bytes.begin(), bytes.end(), std::begin(kPng), std::end(kPng));
  ASSERT_NE(bytes.end(), it);
  // Four bytes replace four, so the frame and tag sizes stay right and the tag still parses; only
  // the picture's signature changes.
  std::memcpy(&*it, "GIF8", 4);
  ASSERT_TRUE(WriteFileBytes(path, bytes));
  EnginePtr engine = MakeEngine();
  FullTags f;
  // The call returns 0 and still fills f: the texts and the raw picture bytes are there, and only
  // the bitmap is missing. A caller may therefore show the texts even after this error.
  EXPECT_EQ(0, engine->ReadFileTagsFull(path.c_str(), kFormatAuto, &f, kPictureDecode));
  EXPECT_STREQ("Unsupported image format", engine->LastErrorText());
  EXPECT_STREQ("Gif Cover", f.texts.title);
  EXPECT_NE(nullptr, f.picture);
  EXPECT_EQ(nullptr, f.bitmap);
  std::filesystem::remove_all(dir);
}

// ---- legacy Chinese bytes and APE ----

// "中文标题" and "歌手" in GBK.
const std::string kGbkTitle = "\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2";
// GBK uses two bytes for each of these characters, so the title is 8 bytes long and the artist 4.
const std::string kGbkArtist = "\xB8\xE8\xCA\xD6";

// Builds the fixed 128-byte block: "TAG", the title from offset 3, the artist from 33 and the
// genre in the last byte, where 255 means none. The zero fill ends short texts. Neither text may
// be longer than 30 bytes, since the copies don't check and a longer title would run into the
// artist.
std::vector<uint8_t> Id3v1(const std::string& title, const std::string& artist) {
  std::vector<uint8_t> tag(128, 0);
  std::memcpy(tag.data(), "TAG", 3);
  std::memcpy(tag.data() + 3, title.data(), title.size());
  std::memcpy(tag.data() + 33, artist.data(), artist.size());
  tag[127] = 255;
  return tag;
}

// An ID3v2.3 tag with Latin-1 (encoding 0) TIT2 and TPE1 frames holding raw bytes.
std::vector<uint8_t> Id3v23Latin1(const std::string& title, const std::string& artist) {
  std::vector<uint8_t> frames;
  auto frame = [&](const char* id, const std::string& text) {
    // The size of a frame counts the encoding byte as well as the text, but not the 10-byte frame
    // header: the 8-byte GBK title gives 9. In ID3v2.3 it is a plain big-endian number, unlike the
    // tag size below.
    uint32_t n = static_cast<uint32_t>(text.size() + 1);
    frames.insert(frames.end(), id, id + 4);
    uint8_t size[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                       static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    frames.insert(frames.end(), size, size + 4);
    // These two zeros are the frame's flags; the third is the encoding byte that begins the
    // content.
    frames.push_back(0);
    frames.push_back(0);
    frames.push_back(0);  // Latin-1
    frames.insert(frames.end(), text.begin(), text.end());
  };
  frame("TIT2", title);
  frame("TPE1", artist);
  uint32_t n = static_cast<uint32_t>(frames.size());
  // The tag size is stored with 7 bits in each byte and leaves out this 10-byte header. The two
  // GBK frames take 19 + 15 = 34 bytes, stored as 0, 0, 0, 34; a size of 200 would be stored as 0,
  // 0, 1, 72.
  std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0,
                              static_cast<uint8_t>((n >> 21) & 0x7F), static_cast<uint8_t>((n >> 14) & 0x7F),
                              static_cast<uint8_t>((n >> 7) & 0x7F), static_cast<uint8_t>(n & 0x7F)};
  tag.insert(tag.end(), frames.begin(), frames.end());
  return tag;
}

TEST(LegacyText, GbkBytesInLatin1FieldsDecodeAndRealLatin1Stays) {
  const auto audio = ReadFileBytes(FixturePath("tag_none.mp3"));
  ASSERT_FALSE(audio.empty());
  const std::string dir = MakeTempDir();
  struct Case { std::string name; std::vector<uint8_t> bytes; int kind; const char* title; const char* artist; };
  std::vector<Case> cases;
  {
    // An ID3v1 tag must be the last 128 bytes of the file, so it goes after the audio; the ID3v2
    // tags below go in front of it.
    auto b = audio;
    auto t = Id3v1(kGbkTitle, kGbkArtist);
    b.insert(b.end(), t.begin(), t.end());
    cases.push_back({"v1_gbk.mp3", b, kTagId3v1, "中文标题", "歌手"});
  }
  {
    auto b = Id3v23Latin1(kGbkTitle, kGbkArtist);
    b.insert(b.end(), audio.begin(), audio.end());
    cases.push_back({"v2_gbk.mp3", b, kTagId3v2, "中文标题", "歌手"});
  }
  {
    // Here 0xE9 is followed by a space or by the end of the text, and neither can be the second
    // byte of a GBK character. The text therefore has to stay Latin-1.
    auto b = Id3v23Latin1("Caf\xE9 Ol\xE9", "Beyonc\xE9");
    b.insert(b.end(), audio.begin(), audio.end());
    cases.push_back({"v2_latin1.mp3", b, kTagId3v2, "Café Olé", "Beyoncé"});
  }
  {
    // The bytes C3 BC are "ü" in UTF-8 but would also pass as one GBK character, so this case
    // requires UTF-8 to win over GBK.
    auto b = Id3v1("Plain UTF-8 \xC3\xBC", "x");
    b.insert(b.begin(), audio.begin(), audio.end());
    cases.push_back({"v1_utf8.mp3", b, kTagId3v1, "Plain UTF-8 ü", "x"});
  }
  EnginePtr engine = MakeEngine();
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    StreamTags t;
    ASSERT_EQ(1, engine->ReadFileTags(path.c_str(), kFormatMpeg, c.kind, &t)) << c.name;
    EXPECT_STREQ(c.title, t.title) << c.name;
    EXPECT_STREQ(c.artist, t.artist) << c.name;
  }
  std::filesystem::remove_all(dir);
}

TEST(ApeTag, IsReadWhenItIsTheOnlyTag) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/ape.mp3";
  std::filesystem::copy_file(FixturePath("tag_none.mp3"), path);
  {
    TagLib::MPEG::File file(path.c_str());
    // Passing true creates the tag if the file has none. It belongs to file, so it must not be
    // deleted here, and the enclosing block closes the file before the engine reads it.
    TagLib::APE::Tag* ape = file.APETag(true);
    ape->setTitle("Ape Title");
    ape->setArtist("Ape Artist");
    // The value carries its unit as tagging tools write it, and must still be read as the number
    // -3.5.
    ape->addValue("REPLAYGAIN_TRACK_GAIN", "-3.5 dB");
    ASSERT_TRUE(file.save(TagLib::MPEG::File::APE));
  }
  EnginePtr engine = MakeEngine();
  FullTags f;
  ASSERT_EQ(1, engine->ReadFileTagsFull(path.c_str(), kFormatAuto, &f, 0)) << engine->LastErrorText();
  EXPECT_STREQ("Ape Title", f.texts.title);
  EXPECT_STREQ("Ape Artist", f.texts.artist);
  EXPECT_EQ(1, f.hasTrackGain);
  EXPECT_FLOAT_EQ(-3.5f, f.trackGain);
  std::filesystem::remove_all(dir);
}

TEST(HostileTags, BrokenSizesAndPicturesNeverCrashOrOverread) {
  const auto base = ReadFileBytes(FixturePath("tag_v23.mp3"));
  ASSERT_GT(base.size(), 1000u);
  uint32_t seed = 12345;
  // The fixed seed makes each run try the same 300 inputs, so a failure can be repeated. Unsigned
  // arithmetic wraps by definition, and the shift drops the low bits, which repeat soonest in this
  // kind of generator.
  auto next = [&] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
  for (int round = 0; round < 300; ++round) {
    // Keeps 600 to 999 bytes, which the check that base is longer than 1000 makes possible, so the
    // cut falls at a different place from round to round.
    std::vector<uint8_t> bytes(base.begin(), base.begin() + static_cast<long>(600 + next() % 400));
    for (int k = 0; k < 6; ++k) bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
    // Bytes 6 and 7 are the high half of the tag size, so the claim is at least 127 * 2097152 +
    // 127 * 16384 = 268419072 bytes, unless the buffer's real end limits it.
    if (round % 3 == 0) { bytes[6] = 0x7F; bytes[7] = 0x7F; }  // a tag far larger than the file
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    TagSet tags;
    TagPicture pic;
    // The result is ignored, because damaged input may or may not still hold a readable tag. What
    // counts is that nothing reads past the exact copy and that a picture found stays within its
    // size limit.
    ReadFileTagSet(exact.get(), bytes.size(), 1, TagKind::kBest, &tags, &pic);
    EXPECT_LE(pic.bytes.size(), kMaxPictureBytes);
    if (!pic.bytes.empty()) {
      PictureResult r;
      DecodePicture(pic.bytes.data(), pic.bytes.size(), &r);
    }
  }
}

}  // namespace
}  // namespace lyra::test
