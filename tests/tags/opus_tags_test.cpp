// Opus tags (Xiph comments in Ogg) and the cover they carry, read through the engine.
#include <gtest/gtest.h>

#include <cstring>

#include "common/fixtures.h"
#include "engine/VOdor.h"

namespace lyra::test {
namespace {

TEST(OpusTags, TextsReplayGainAndTheFrontCover) {
  VOdor* engine = CreateEngine();
  ASSERT_TRUE(engine);
  FullTags f;
  const std::string path = FixturePath("formats/stereo.opus");
  ASSERT_EQ(1, engine->ReadFileTagsFull(path.c_str(), kFormatAuto, &f, kPictureBytes)) << engine->LastErrorText();
  EXPECT_STREQ("Opus Title", f.texts.title);
  EXPECT_STREQ("Björk", f.texts.artist);
  EXPECT_STREQ("Opus Album", f.texts.album);
  EXPECT_STREQ("7", f.texts.track);
  EXPECT_STREQ("2021", f.texts.year);
  EXPECT_STREQ("Ambient", f.texts.genre);
  ASSERT_EQ(1, f.hasTrackGain);
  EXPECT_FLOAT_EQ(-3.5f, f.trackGain);
  const std::vector<uint8_t> png = ReadFileBytes(FixturePath("formats/cover.png"));
  ASSERT_FALSE(png.empty());
  ASSERT_EQ(png.size(), f.pictureBytes);
  EXPECT_EQ(0, std::memcmp(png.data(), f.picture, png.size()));
  EXPECT_EQ(3, f.pictureType);
  EXPECT_STREQ("image/png", f.pictureMime);
  // The stream's own tags once it is open.
  ASSERT_EQ(1, engine->LoadFile(path.c_str(), kFormatAuto));
  FullTags s;
  ASSERT_EQ(1, engine->ReadStreamTagsFull(&s, 0));
  EXPECT_STREQ("Opus Title", s.texts.title);
  engine->ReleaseEngine();
}

}  // namespace
}  // namespace lyra::test
