// Tags and covers of the module's formats through the tag reader: MP4 atoms (and the
// "covr" picture), APEv2 in WavPack, ID3v2 in AIFF, as ffmpeg writes them; and through
// the engine for the file that plays.
#include <gtest/gtest.h>

#include "common/fixtures.h"
#include "decoders/FormatCode.h"
#include "engine/engine_test_util.h"
#include "tags/TagReader.h"

namespace lyra::test {
namespace {

TEST(AvTags, EachFormatGivesItsTagsAndTheMp4ItsCover) {
  struct Case {
    const char* file;
    int format;
    bool cover;
  } cases[] = {
      {"av_tags.m4a", kFormatMp4, true},
      {"av_tags.wv", kFormatGeneral, false},
      {"av_tags.aiff", kFormatGeneral, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = ReadFileBytes(FixturePath(c.file));
    ASSERT_FALSE(bytes.empty());
    TagSet tags;
    TagPicture picture;
    ASSERT_TRUE(ReadFileTagSet(bytes.data(), bytes.size(), c.format, TagKind::kBest, &tags, &picture));
    EXPECT_EQ("Ångström Tune", tags.title);
    EXPECT_EQ("Björk", tags.artist);
    EXPECT_EQ("Les Misérables", tags.album);
    EXPECT_EQ("Pop", tags.genre);
    EXPECT_EQ("3", tags.track.substr(0, 1));
    EXPECT_EQ("2019", tags.year.substr(0, 4));
    if (c.cover) {
      const std::vector<uint8_t> png = ReadFileBytes(FixturePath("av_cover.png"));
      EXPECT_EQ("image/png", picture.mime);
      EXPECT_EQ(png, picture.bytes);
    }
  }
  // Files of these formats without tags have none.
  for (const char* file : {"av_src.wv", "av_alac.m4a"}) {
    const std::vector<uint8_t> bytes = ReadFileBytes(FixturePath(file));
    TagSet tags;
    const int format = std::string(file).find(".wv") != std::string::npos ? kFormatGeneral : kFormatMp4;
    EXPECT_TRUE(!ReadFileTagSet(bytes.data(), bytes.size(), format, TagKind::kBest, &tags, nullptr) ||
                tags.title.empty())
        << file;
  }
}

TEST(AvTags, ThePlayingM4aGivesItsTagsThroughTheEngine) {
  EnginePtr e = MakeEngine();
  ASSERT_EQ(1, e->LoadFile(FixturePath("av_tags.m4a").c_str(), kFormatAuto));
  StreamTags t{};
  ASSERT_EQ(1, e->ReadStreamTags(2, &t));
  EXPECT_STREQ("Björk", t.artist);
  EXPECT_STREQ("Ångström Tune", t.title);
}

}  // namespace
}  // namespace lyra::test
