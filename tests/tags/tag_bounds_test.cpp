// The tags library on hostile and damaged tags: frames over the caps are left out with
// the rest of the tag kept, compressed and unsynchronised frames still read, damaged
// UTF-8/UTF-16 repaired, non-finite ReplayGain ignored, legacy 8-bit text decoded as
// Latin-1 unless it looks like GB2312 Chinese, and tags of ADTS/AC-3 read at their offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "tags/id3_build.h"
#include "tags/TagReader.h"

namespace lyra::test {
namespace {

// A little MPEG audio behind the tags (the reader does not need it; it stands for audio).
Bytes Audio() {
  Bytes a(4000, 0);
  for (size_t i = 0; i < a.size(); i += 418) {
    a[i] = 0xFF;
    a[i + 1] = 0xFB;
    a[i + 2] = 0x90;
    a[i + 3] = 0x64;
  }
  return a;
}

TagSet Read(const Bytes& file, int format, TagKind kind = TagKind::kBest, bool* found = nullptr) {
  TagSet t;
  TagPicture p;
  const bool ok = ReadFileTagSet(file.data(), file.size(), format, kind, &t, &p);
  if (found) *found = ok;
  return t;
}

TEST(TagBounds, FramesOverTheCapsAreLeftOutAndTheRestKept) {
  const Bytes audio = Audio();
  // 256 MiB of zeros held by a ~250 KB compressed TIT2 that claims 64 bytes.
  const Bytes bomb = DeflateZeros(size_t{256} << 20);
  Bytes big(20u << 20, 'x');  // over the frame cap, as stored
  struct Case {
    const char* what;
    Bytes tag;
  } cases[] = {
      {"compressed frame inflating to 1 GiB",
       Tag(3, {Compressed23("TIT2", bomb, 64), Frame(3, "TPE1", Text(0, "Artist")),
               Compressed23("TALB", Deflate(Text(0, "Album")), 6)})},
      {"compressed frame whose data is damaged",
       Tag(3, {Compressed23("TIT2", Bytes(50, 0x55), 64), Frame(3, "TPE1", Text(0, "Artist")),
               Compressed23("TALB", Deflate(Text(0, "Album")), 6)})},
      {"20 MiB unsynchronised frame",
       Tag(4, {Frame(4, "TIT2", big, 0x0002), Frame(4, "TPE1", Text(0, "Artist")),
               Frame(4, "TALB", Text(0, "Album"))})},
      {"encrypted frame",
       Tag(3, {Frame(3, "TIT2", Text(0, "secret"), 0x0040), Frame(3, "TPE1", Text(0, "Artist")),
               Frame(3, "TALB", Text(0, "Album"))})},
  };
  for (const Case& c : cases) {
    Bytes file = c.tag;
    file.insert(file.end(), audio.begin(), audio.end());
    bool found = false;
    const TagSet t = Read(file, 1, TagKind::kBest, &found);
    EXPECT_TRUE(found) << c.what;
    EXPECT_EQ("", t.title) << c.what;
    EXPECT_EQ("Artist", t.artist) << c.what;
    EXPECT_EQ("Album", t.album) << c.what;
  }
}

TEST(TagBounds, UnsynchronisedAndCutTagsStillRead) {
  const Bytes audio = Audio();
  // A title holding FF E0 is stored unsynchronised as FF 00 E0.
  Bytes raw = Text(0, "A\xFF\xE0Z");
  Bytes stored = {0, 'A', 0xFF, 0x00, 0xE0, 'Z'};
  Bytes v24 = Tag(4, {Frame(4, "TIT2", stored, 0x0002), Frame(4, "TPE1", Text(3, "Art"))});
  // v2.3 unsynchronises the whole tag body, frame headers and sizes included.
  Bytes v23 = Tag(3, {Frame(3, "TIT2", raw), Frame(3, "TPE1", Text(0, "Art"))}, 0x80);
  for (size_t i = 10; i + 1 < v23.size(); ++i)
    if (v23[i] == 0xFF && (v23[i + 1] & 0xE0) == 0xE0) v23.insert(v23.begin() + static_cast<long>(++i), 0x00);
  {
    const uint32_t n = static_cast<uint32_t>(v23.size() - 10);
    for (int k = 0; k < 4; ++k) v23[6 + k] = static_cast<uint8_t>((n >> (21 - 7 * k)) & 0x7F);
  }
  // A tag that claims more than the file holds: the frames before the cut stay.
  Bytes cut = Tag(3, {Frame(3, "TPE1", Text(0, "Art")), Frame(3, "TIT2", Bytes(5000, 'a'))});
  cut.resize(cut.size() - 3000);
  for (const Bytes* tag : {&v24, &v23}) {
    Bytes file = *tag;
    file.insert(file.end(), audio.begin(), audio.end());
    const TagSet t = Read(file, 1);
    EXPECT_EQ("A\xC3\xBF\xC3\xA0Z", t.title);  // U+00FF U+00E0 as Latin-1
    EXPECT_EQ("Art", t.artist);
  }
  EXPECT_EQ("Art", Read(cut, 1).artist);
}

// Vorbis comments of a minimal native FLAC file.
Bytes FlacWithComments(const std::vector<std::string>& fields) {
  Bytes c;
  PutLe32(&c, 3);
  c.insert(c.end(), {'l', 'y', 'r'});
  PutLe32(&c, static_cast<uint32_t>(fields.size()));
  for (const std::string& f : fields) {
    PutLe32(&c, static_cast<uint32_t>(f.size()));
    c.insert(c.end(), f.begin(), f.end());
  }
  Bytes file = {'f', 'L', 'a', 'C', 0x00, 0, 0, 34};
  file.resize(file.size() + 34, 0);  // STREAMINFO (its content is not the reader's)
  file.push_back(0x84);
  file.push_back(static_cast<uint8_t>(c.size() >> 16));
  file.push_back(static_cast<uint8_t>(c.size() >> 8));
  file.push_back(static_cast<uint8_t>(c.size()));
  file.insert(file.end(), c.begin(), c.end());
  return file;
}

TEST(TagBounds, DamagedTextIsRepairedNotDropped) {
  const Bytes audio = Audio();
  // UTF-16 with a BOM: "Ab" then a lone high surrogate then "c".
  Bytes utf16 = {1, 0xFF, 0xFE, 'A', 0, 'b', 0, 0x00, 0xD8, 'c', 0};
  Bytes file = Tag(4, {Frame(4, "TIT2", utf16), Frame(4, "TPE1", Text(3, "Caf\xE9 X")),
                       Frame(4, "TALB", Text(3, "ok \xC3\xBC"))});
  file.insert(file.end(), audio.begin(), audio.end());
  TagSet t = Read(file, 1);
  EXPECT_EQ("Ab\xEF\xBF\xBD" "c", t.title);
  EXPECT_EQ("Caf\xEF\xBF\xBD X", t.artist);
  EXPECT_EQ("ok \xC3\xBC", t.album);

  const Bytes flac = FlacWithComments({"TITLE=Bj\xF6rk", "ARTIST=fine", "album=lower key"});
  t = Read(flac, 5);
  EXPECT_EQ("Bj\xEF\xBF\xBDrk", t.title);
  EXPECT_EQ("fine", t.artist);
  EXPECT_EQ("lower key", t.album);
}

TEST(TagBounds, NonFiniteReplayGainIsIgnored) {
  struct Case { const char* value; bool has; double gain; } cases[] = {
      {"-6.48 dB", true, -6.48}, {"+2.5", true, 2.5}, {"nan", false, 0}, {"inf dB", false, 0},
      {"-infinity", false, 0},   {"NAN(0x1)", false, 0}, {"1e999", false, 0}, {"loud", false, 0},
  };
  for (const Case& c : cases) {
    const TagSet t = Read(FlacWithComments({"TITLE=x", std::string("REPLAYGAIN_TRACK_GAIN=") + c.value,
                                            std::string("REPLAYGAIN_ALBUM_GAIN=") + c.value}),
                          5);
    EXPECT_EQ(c.has, t.hasTrackGain) << c.value;
    EXPECT_EQ(c.has, t.hasAlbumGain) << c.value;
    if (c.has) {
      EXPECT_DOUBLE_EQ(c.gain, t.trackGain) << c.value;
    }
  }
}

TEST(LegacyText, EuropeanNamesStayLatin1AndChineseStaysChinese) {
  struct Case { std::string bytes; const char* want; } cases[] = {
      {"Bj\xF6rk", "Björk"},
      {"Mot\xF6rhead", "Motörhead"},
      {"\xC5ngstr\xF6m", "Ångström"},
      {"Les Mis\xE9rables", "Les Misérables"},
      {"Sigur R\xF3s", "Sigur Rós"},
      {"Beyonc\xE9", "Beyoncé"},
      {"Caf\xE9 del Mar", "Café del Mar"},
      {"M\xFCller", "Müller"},
      {"Dvo\xF8\xE1k", "Dvoøák"},  // two accented letters in a row, no GB2312 pair
      {"Ni\xF1o", "Niño"},
      {"Fran\xE7oise Hardy", "Françoise Hardy"},
      {"Ke$ha \xA9 2010", "Ke$ha © 2010"},
      {"\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2", "中文标题"},
      {"\xB8\xE8\xCA\xD6 Live", "歌手 Live"},
      {"\xCD\xF5\xB7\xC6", "王菲"},
      {"Plain UTF-8 \xC3\xBC", "Plain UTF-8 ü"},
      {"ascii", "ascii"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(c.want), LegacyTextToUtf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()))
        << c.want;
  }
}

TEST(TagBounds, AdtsAndAc3TagsAreReadAtTheirOffsets) {
  Bytes body(200000, 0);
  // An "ID3" header in the middle of the data is no tag of the file.
  const Bytes inner = Tag(3, {Frame(3, "TIT2", Text(0, "Inner"))});
  std::copy(inner.begin(), inner.end(), body.begin() + 100000);
  Bytes v1(128, 0);
  std::memcpy(v1.data(), "TAGEnd Title", 12);
  std::memcpy(v1.data() + 33, "End Artist", 10);
  const Bytes head = Tag(3, {Frame(3, "TIT2", Text(0, "Head Title"))});
  for (int format : {7, 8, 1}) {
    Bytes withHead = head;
    withHead.insert(withHead.end(), body.begin(), body.end());
    EXPECT_EQ("Head Title", Read(withHead, format).title) << format;
    Bytes withTail = body;
    withTail.insert(withTail.end(), v1.begin(), v1.end());
    EXPECT_EQ("End Title", Read(withTail, format).title) << format;
    EXPECT_EQ("End Artist", Read(withTail, format, TagKind::kId3v1).artist) << format;
    bool found = true;
    Read(body, format, TagKind::kBest, &found);
    EXPECT_FALSE(found) << format;
  }
}

}  // namespace
}  // namespace lyra::test
