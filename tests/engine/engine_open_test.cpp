// Opening streams: detection, the failure paths of LoadFile, decoder reuse, settings,
// error texts, stream properties and the zero records with no stream.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/EngineErrorTable.h"
#include "platform/Text.h"
#include "engine_test_util.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

// Drives an engine through its public calls against a manually driven wave-out control and a
// folder of its own, both made anew for each test. Tests put their input files there with CopyAs
// and Touch, load them, and compare the return value, the last error text and the records the
// engine fills in; EngineProbe shows inner state those calls do not expose. The last error text
// belongs to the latest call, so it has to be checked before another engine call is made.
// ExpectNoStream makes such calls itself and leaves "Stream is closed." behind, so it comes after
// a test's own text checks.
class EngineOpenTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body but not TearDown, which therefore has to cope with a
  // null engine and an empty dir.
  void SetUp() override {
    engine = MakeManualEngine(&control);
    ASSERT_TRUE(engine);
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    // The engine goes first, so that no file in dir is still held open by it when the folder is
    // removed.
    engine.reset();
    // The error_code overload reports a failed removal without throwing, so leftovers do not fail
    // the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Copies fixture `name` to dir/relative (folders made as needed).
  std::string CopyAs(const std::string& name, const std::string& relative) {
    // `relative` must not start with a slash: joining an absolute path would replace dir and write
    // outside the temporary folder.
    fs::path to = fs::path(dir) / relative;
    fs::create_directories(to.parent_path());
    fs::copy_file(FixturePath(name), to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  // Takes the content as a std::string with its length, so embedded zero bytes are written too;
  // the default makes a file of zero bytes.
  std::string Touch(const std::string& relative, const std::string& content = "") {
    fs::path to = fs::path(dir) / relative;
    fs::create_directories(to.parent_path());
    std::vector<uint8_t> bytes(content.begin(), content.end());
    EXPECT_TRUE(WriteFileBytes(to.string(), bytes));
    return to.string();
  }
  void ExpectNoStream() {
    PlaybackStatus s;
    // The record starts as garbage, so the comparison with zero fails if QueryStatus leaves even
    // part of it unwritten.
    std::memset(&s, 0xAB, sizeof(s));
    engine->QueryStatus(&s);
    const PlaybackStatus zero{};
    EXPECT_EQ(0, std::memcmp(&s, &zero, sizeof(s)));
    EXPECT_EQ(0, engine->StartPlayback());
    EXPECT_STREQ("Stream is closed.", engine->LastErrorText());
  }

  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine;
  std::string dir;
};

TEST_F(EngineOpenTest, DetectsByExtensionIgnoringCaseWithoutOpeningTheFile) {
  struct Case {
    const char* name;
    int format;
  } cases[] = {
      {"/nowhere/Song.MP3", 1}, {"/nowhere/song.mp3", 1}, {"/nowhere/a.Mp2", 1},
      {"/nowhere/a.mp1", 1},    {"/nowhere/a.AAC", 8},    {"/nowhere/a.ogg", 2},
      {"/nowhere/a.wav", 3},    {"/nowhere/a.FLAC", 5},   {"/nowhere/a.oga", 6},
      {"/nowhere/a.ac3", 7},    {"/nowhere/x.y.wav", 3},  {"wavein://device=0", 9},
      {"/nowhere/a.opus", 10},  {"/nowhere/a.ADTS", 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.format, engine->IdentifyFormat(c.name)) << c.name;
    EXPECT_STREQ("No error.", engine->LastErrorText()) << c.name;
  }
}

// The files are created while the table is built, before the first probe. A known extension is not
// final: a missing "a.ogg" gives 2 in the test above, while "named.ogg" with FLAC inside gives 6
// here. The four bytes "OggS" alone are enough for 2, the three bytes "Ogg" are not.
TEST_F(EngineOpenTest, DetectsByContentWhenTheExtensionIsNotKnown) {
  struct Case {
    std::string path;
    int format;
    const char* error;
  } cases[] = {
      {CopyAs("eng_oggflac.oga", "oggflac"), 6, "No error."},
      // The Vorbis decoder refuses Ogg FLAC named .ogg: the content decides.
      {CopyAs("eng_oggflac.oga", "named.ogg"), 6, "No error."},
      {CopyAs("eng_vorbis.ogg", "vorbis_named.ogg"), 2, "No error."},
      {CopyAs("eng_vorbis.ogg", "vorbis"), 2, "No error."},
      {CopyAs("eng_10ms_44k.wav", "wave"), 3, "No error."},
      {CopyAs("eng_native.flac", "flac.bin"), 5, "No error."},
      {CopyAs("eng_tone.mp3", "mpeg"), 1, "No error."},
      // A blank after the extension is no extension match: the content is probed.
      {CopyAs("eng_tone.mp3", "song.mp3 "), 1, "No error."},
      {Touch("junk", std::string(5000, 'A')), 0, "Unknown file format."},
      // The last dot lies in a folder name: the file is probed.
      {CopyAs("eng_10ms_44k.wav", "music.old/track"), 3, "No error."},
      {Touch("empty"), 0, "Unknown file format."},
      {Touch("short", "Ogg"), 0, "Unknown file format."},
      {Touch("oggonly", "OggS"), 2, "No error."},
      {dir + "/missing", 0, "File open error."},
      {dir, 0, "File open error."},  // a folder
  };
  // The two kinds of 0 differ only in the text: a file that was read but not recognised, and a
  // path that could not be opened as a file.
  for (const Case& c : cases) {
    EXPECT_EQ(c.format, engine->IdentifyFormat(c.path.c_str())) << c.path;
    EXPECT_STREQ(c.error, engine->LastErrorText()) << c.path;
  }
  EXPECT_EQ(0, engine->IdentifyFormat(nullptr));
  EXPECT_STREQ("Invalid function parameters.", engine->LastErrorText());
  EXPECT_EQ(0, engine->IdentifyFormatWide(nullptr));
}

// A name whose decoder refuses the file gives way to the content, and the file plays
// (length as the decoder of its content reads it); a name that fits keeps its decoder.
TEST_F(EngineOpenTest, PlaysByContentWhereTheNamesDecoderRefuses) {
  struct Case {
    const char* fixture;
    int format;
    // Null leaves the description unchecked, as for the two AAC files.
    const char* description;
  } cases[] = {
      {"formats/vorbis_named.oga", 2, "VORBIS OGG STEREO"},  {"formats/oggflac_named.ogg", 6, "FLAC OGG MONO"},
      {"formats/mp3_named.wav", 1, "MPEG 1 LAYER III MONO"}, {"formats/opus_named.ogg", 10, "OPUS OGG MONO"},
      {"formats/aac_named.mp3", 8, nullptr},                 {"formats/flac_named.wav", 5, "FLAC MONO"},
      {"formats/aac.adts", 8, nullptr},                      {"formats/stereo.opus", 10, "OPUS OGG STEREO"},
  };
  for (const Case& c : cases) {
    const std::string path = FixturePath(c.fixture);
    EXPECT_EQ(c.format, engine->IdentifyFormat(path.c_str())) << c.fixture;
    // 1000 leaves the choice of decoder to the engine, so this exercises the fallback from name to
    // content; a fixed format code would not.
    ASSERT_EQ(1, engine->LoadFile(path.c_str(), 1000)) << c.fixture << ": " << engine->LastErrorText();
    StreamProperties p;
    engine->QueryStreamProperties(&p);
    EXPECT_GT(p.lengthSamples, 0u) << c.fixture;
    if (c.description) {
      EXPECT_STREQ(c.description, p.description) << c.fixture;
    }
    // The same file queued behind a stream opens by content too.
    EXPECT_EQ(1, engine->QueueFile(path.c_str(), 1000)) << c.fixture << ": " << engine->LastErrorText();
    EXPECT_EQ(1, engine->CloseStream());
  }
}

// Each case fails on top of a stream that is already open, so it also proves that the failed load
// closed the earlier stream and did not fall back to it.
TEST_F(EngineOpenTest, EveryFailedLoadLeavesNoStreamAndTheEngineUsable) {
  const std::string junkMp3 = Touch("junk.mp3", std::string(5000, 'A'));
  const std::string junkNoExt = Touch("junk", std::string(5000, 'A'));
  const std::string emptyWav = Touch("empty.wav");
  // The explicit length of 24 (4 + 4 + 4 + 12 bytes) keeps the zero bytes of the size field;
  // without it the string would end after "RIFF\x10", at 5 bytes.
  const std::string notRiff = Touch("bad.wav", std::string("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
  const std::string good = FixturePath("eng_10ms_44k.wav");
  // `name` points into the strings above, which must therefore outlive the table.
  struct Case {
    const char* what;
    const char* name;
    int format;
    const char* error;
  } cases[] = {
      {"no audio named .mp3", junkMp3.c_str(), 1000, "Mp3Decoder: This is not valid mp3 stream."},
      {"no audio without extension", junkNoExt.c_str(), 1000, "Unknown file format."},
      {"empty file with known extension", emptyWav.c_str(), 1000, "File open error."},
      {"missing file", "/nowhere/none.wav", 1000, "File open error."},
      {"not a WAVE stream", notRiff.c_str(), 0, nullptr},
      {"null name", nullptr, 1000, "Invalid function parameters."},
      {"unknown format code", good.c_str(), 42, "Decoder creation fail."},
      {"sound-card input at a rate it refuses", "wavein://rate=5", 1000, "Decoder creation fail."},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(1, engine->LoadFile(good.c_str(), 1000)) << c.what;  // a stream is open
    EXPECT_EQ(0, engine->LoadFile(c.name, c.format)) << c.what;
    if (c.error) {
      EXPECT_STREQ(c.error, engine->LastErrorText()) << c.what;
    } else {
      // Only the prefix is compared, 13 characters with the colon and blank: the error must come
      // from the WAVE decoder, whatever its detail says.
      EXPECT_EQ(0, std::strncmp("WaveDecoder: ", engine->LastErrorText(), 13)) << c.what;
    }
    ExpectNoStream();
    StreamProperties p;
    engine->QueryStreamProperties(&p);
    EXPECT_EQ(0u, p.sampleRate) << c.what;
  }
  EXPECT_EQ(1, engine->LoadFile(good.c_str(), 1000));
  EXPECT_EQ(1, engine->CloseStream());
}

// The setting itself is accepted with 1; the negative value is refused only when a stream is
// opened with it.
TEST_F(EngineOpenTest, NegativeBufferLengthIsRefused) {
  ASSERT_EQ(1, engine->ChangeEngineSetting(1, -5));
  EXPECT_EQ(0, engine->LoadFile(FixturePath("eng_10ms_44k.wav").c_str(), 1000));
  EXPECT_STREQ("Invalid function parameters.", engine->LastErrorText());
  ExpectNoStream();
}

// At 50 ms a buffer, 0x7FFFFFFF ms would mean about 42.9 million buffers of 2205 frames. The load
// has to report this as an ordinary error, and a normal length must work again afterwards on the
// same engine.
TEST_F(EngineOpenTest, AbsurdBufferLengthIsRefusedAsAllocationFailure) {
  ASSERT_EQ(1, engine->ChangeEngineSetting(1, 0x7FFFFFFF));
  EXPECT_EQ(0, engine->LoadFile(FixturePath("eng_10ms_44k.wav").c_str(), 1000));
  EXPECT_STREQ("Memory allocation fail.", engine->LastErrorText());
  ExpectNoStream();
  ASSERT_EQ(1, engine->ChangeEngineSetting(1, 500));
  EXPECT_EQ(1, engine->LoadFile(FixturePath("eng_10ms_44k.wav").c_str(), 1000));
}

TEST_F(EngineOpenTest, RefusedPcmSetupDoesNotLockOutTheFormatHeldBefore) {
  ASSERT_EQ(1, engine->ChangeEngineSetting(5, 7));  // seven channels: Setup refuses
  EXPECT_EQ(0, engine->LoadFile(FixturePath("eng_10ms_44k.wav").c_str(), kFormatPcm));
  EXPECT_STREQ("Decoder creation fail.", engine->LastErrorText());
  // No decoder may remain after the refused setup. If the engine still believed it held the
  // earlier one, the MP3 load below would try to reuse a decoder that is no longer there.
  EXPECT_EQ(nullptr, EngineProbe::CurrentDecoder(*engine));
  EXPECT_EQ(1, engine->LoadFile(FixturePath("eng_tone.mp3").c_str(), 1000));
}

// A WAVE file is opened as raw PCM, so its header is not consulted and the rate comes from setting
// 4. The same file reporting 44100 and then 22050 shows that.
TEST_F(EngineOpenTest, RawPcmSettingsApplyToTheNextOpen) {
  const std::string raw = FixturePath("eng_10s_44k.wav");
  ASSERT_EQ(1, engine->LoadFile(raw.c_str(), kFormatPcm));
  StreamProperties p;
  engine->QueryStreamProperties(&p);
  EXPECT_EQ(44100u, p.sampleRate);
  ASSERT_EQ(1, engine->ChangeEngineSetting(4, 22050));
  ASSERT_EQ(1, engine->LoadFile(raw.c_str(), kFormatPcm));
  engine->QueryStreamProperties(&p);
  EXPECT_EQ(22050u, p.sampleRate);
}

// Reuse is seen by comparing addresses: the same pointer after a load means the decoder was kept.
// The loads go MP3, WAVE, WAVE, MP3, MP3, so both a change and a repeat of format occur.
TEST_F(EngineOpenTest, DecoderIsReusedWhileTheFormatStays) {
  const WAudioDecoder* first = EngineProbe::CurrentDecoder(*engine);
  ASSERT_NE(nullptr, first);
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_tone.mp3").c_str(), 1000));
  EXPECT_EQ(first, EngineProbe::CurrentDecoder(*engine));  // made by CreateEngine
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10ms_44k.wav").c_str(), 1000));
  const WAudioDecoder* wave = EngineProbe::CurrentDecoder(*engine);
  EXPECT_NE(first, wave);
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10s_44k.wav").c_str(), 1000));
  EXPECT_EQ(wave, EngineProbe::CurrentDecoder(*engine));
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_tone.mp3").c_str(), 1000));
  const WAudioDecoder* mpeg = EngineProbe::CurrentDecoder(*engine);
  // Compared with the decoder just replaced and not with `first`, because an address can be handed
  // out again once its object is gone.
  EXPECT_NE(wave, mpeg);
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_tone.mp3").c_str(), 1000));
  EXPECT_EQ(mpeg, EngineProbe::CurrentDecoder(*engine));
  // Settings 2 and 3 force a new decoder; the old one is alive while the new is made,
  // so the addresses differ.
  ASSERT_EQ(1, engine->ChangeEngineSetting(2, 0));
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_tone.mp3").c_str(), 1000));
  EXPECT_NE(mpeg, EngineProbe::CurrentDecoder(*engine));
}

// Length 0 selects playback without a sound device, but the stream still gets ten buffers of 50
// ms: 44100 / 20 = 2205 frames.
TEST_F(EngineOpenTest, ZeroBufferLengthOpensTenBuffersWithoutDevice) {
  ASSERT_EQ(1, engine->ChangeEngineSetting(1, 0));
  EXPECT_EQ(0, engine->QueryEngineSetting(1));
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_partial_44k.wav").c_str(), 1000));
  EXPECT_EQ(10u, EngineProbe::OutputBufferCount(*engine));
  EXPECT_EQ(2205u, EngineProbe::FramesPerBuffer(*engine));
  EXPECT_EQ(0, EngineProbe::UsesSoundDevice(*engine));
  ASSERT_EQ(1, engine->StartPlayback());
  // The control is never told to complete a buffer, so playback could not reach its end here if it
  // waited for the device.
  EXPECT_TRUE(WaitFor([&] { return Stopped(engine.get()); }));
  EXPECT_EQ(0u, control->OpenCount());  // nothing went to the device
  EXPECT_EQ(0u, Position(engine.get()).samples);
  EXPECT_EQ(0, engine->PausePlayback());
  EXPECT_STREQ("Wave output error.", engine->LastErrorText());
}

// A buffer holds 50 ms, 2400 frames at 48 kHz, and the count follows from the length: 500 / 50 =
// 10. 50 is first raised to 100 and gives 2; 125 does not divide evenly and gives 3, not 2.
TEST_F(EngineOpenTest, BufferCountFollowsTheSetting) {
  struct Case {
    int setting;
    uint32_t buffers;
  } cases[] = {{500, 10}, {100, 2}, {50, 2}, {125, 3}, {1000, 20}};
  for (const Case& c : cases) {
    ASSERT_EQ(1, engine->ChangeEngineSetting(1, c.setting));
    ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_short_48k.wav").c_str(), 1000));
    EXPECT_EQ(c.buffers, EngineProbe::OutputBufferCount(*engine)) << c.setting;
    EXPECT_EQ(2400u, EngineProbe::FramesPerBuffer(*engine));
  }
}

TEST_F(EngineOpenTest, CloseStreamTwiceSucceeds) {
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10ms_44k.wav").c_str(), 1000));
  EXPECT_EQ(1, engine->CloseStream());
  EXPECT_EQ(1, engine->CloseStream());
  EXPECT_STREQ("No error.", engine->LastErrorText());
  ExpectNoStream();
}

TEST_F(EngineOpenTest, PropertiesOfAnExactTenSecondStream) {
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10s_44k.wav").c_str(), 1000));
  StreamProperties p;
  engine->QueryStreamProperties(&p);
  EXPECT_EQ(44100u, p.sampleRate);
  EXPECT_EQ(2, p.channelCount);
  EXPECT_EQ(0, p.variableBitrate);
  // 44100 frames * 2 channels * 16 bits = 1411200 bit/s, given as 1411 with the fraction dropped.
  EXPECT_EQ(1411u, p.bitrateKbps);
  EXPECT_EQ(10u, p.lengthSeconds);
  EXPECT_EQ(10000u, p.lengthMilliseconds);
  EXPECT_EQ(441000u, p.lengthSamples);
  // These four fields split the length into clock parts, so `milliseconds` is the remainder after
  // whole seconds, 0 here, while `lengthMilliseconds` is the full 10000.
  EXPECT_EQ(0u, p.hours);
  EXPECT_EQ(0u, p.minutes);
  EXPECT_EQ(10u, p.seconds);
  EXPECT_EQ(0u, p.milliseconds);
  ASSERT_NE(nullptr, p.description);
  const std::string ansi = p.description;
  EXPECT_NE(std::string::npos, ansi.find("WAVE PCM 16-bit")) << ansi;
  engine->QueryStreamPropertiesWide(&p);
  // The wide query must fill the same record with the same text in UTF-16.
  EXPECT_EQ(Utf8ToUtf16(ansi), std::u16string(p.descriptionWide));
  EXPECT_EQ(10000u, p.lengthMilliseconds);
}

TEST_F(EngineOpenTest, SettingsAreClampedStoredAndCloseTheStream) {
  const int defaults[] = {500, 0, 0, 44100, 2, 16, 0, 1000};
  // Settings are numbered from 1, hence the t - 1.
  for (int t = 1; t <= 8; ++t) EXPECT_EQ(defaults[t - 1], engine->QueryEngineSetting(t)) << t;
  struct Case {
    int value;
    int stored;
  } buffer[] = {{50, 100}, {1, 100}, {99, 100}, {100, 100}, {0, 0}, {700, 700}};
  for (const Case& c : buffer) {
    EXPECT_EQ(1, engine->ChangeEngineSetting(1, c.value));
    EXPECT_EQ(c.stored, engine->QueryEngineSetting(1)) << c.value;
  }
  // Numbers outside 1 to 8 are refused. A query for one returns 0, which is also a valid stored
  // value, so the result alone does not tell them apart.
  EXPECT_EQ(0, engine->ChangeEngineSetting(9, 5));
  EXPECT_EQ(0, engine->ChangeEngineSetting(0, 5));
  EXPECT_EQ(0, engine->QueryEngineSetting(9));
  EXPECT_EQ(202, engine->QueryEngineVersion());

  // Changing a setting closes the stream that is open, so a caller has to load the file again
  // afterwards.
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10ms_44k.wav").c_str(), 1000));
  EXPECT_EQ(1, engine->ChangeEngineSetting(8, 2000));
  EXPECT_EQ(2000, engine->QueryEngineSetting(8));
  ExpectNoStream();
}

TEST_F(EngineOpenTest, ErrorTextsAndTheirAnsiCopies) {
  EXPECT_EQ(std::u16string(u"Unknown error."), EngineErrorText(30));
  // The table has 28 entries, 0 to 27. The last one is "Unknown error." itself, and 30, past the
  // end, gets the same text.
  EXPECT_EQ(std::u16string(u"Unknown error."), EngineErrorText(27));
  EXPECT_EQ(std::u16string(u"No error."), EngineErrorText(0));
  EXPECT_EQ(28u, kEngineErrorCount);
  EXPECT_EQ(0, engine->LoadFile("/nowhere/x.wav", 1000));
  EXPECT_STREQ("File open error.", engine->LastErrorText());
  EXPECT_EQ(std::u16string(u"File open error."), engine->LastErrorTextWide());
  engine->QueryStatus(nullptr);  // a successful call resets the text
  EXPECT_STREQ("No error.", engine->LastErrorText());
}

TEST_F(EngineOpenTest, EachCallerThreadKeepsItsOwnLastError) {
  EXPECT_EQ(0, engine->LoadFile("/nowhere/x.wav", 1000));
  // The second thread both clears and sets an error while the first one's is pending. A text
  // shared by all threads would read "Stream is closed." after the join, not "File open error.".
  std::thread other([&] {
    PlaybackStatus s;
    engine->QueryStatus(&s);  // resets this thread's text only
    EXPECT_STREQ("No error.", engine->LastErrorText());
    EXPECT_EQ(0, engine->PausePlayback());
    EXPECT_STREQ("Stream is closed.", engine->LastErrorText());
  });
  other.join();
  EXPECT_STREQ("File open error.", engine->LastErrorText());
}

TEST_F(EngineOpenTest, RecordsAreZeroWithoutStream) {
  PlayPosition pos;
  std::memset(&pos, 0x5A, sizeof(pos));
  engine->QueryPosition(&pos);
  const PlayPosition zeroPos{};
  EXPECT_EQ(0, std::memcmp(&pos, &zeroPos, sizeof(pos)));
  StreamProperties p;
  std::memset(&p, 0x5A, sizeof(p));
  engine->QueryStreamProperties(&p);
  // Checked field by field, since the record is not all zero: without a stream the description
  // points to an empty string and not to null, so callers can read it unchecked.
  EXPECT_EQ(0u, p.sampleRate);
  EXPECT_EQ(0u, p.lengthSamples);
  EXPECT_EQ(0u, p.milliseconds);
  ASSERT_NE(nullptr, p.description);
  EXPECT_STREQ("", p.description);
  engine->QueryStreamPropertiesWide(&p);
  ASSERT_NE(nullptr, p.descriptionWide);
  EXPECT_EQ(0, p.descriptionWide[0]);
  // Null records are tolerated, and the calls must simply return.
  engine->QueryPosition(nullptr);
  engine->QueryStreamProperties(nullptr);
  ExpectNoStream();
  // Stopping with no stream counts as success, whereas pausing and resuming are refused.
  EXPECT_EQ(1, engine->StopPlayback());
  EXPECT_EQ(0, engine->PausePlayback());
  EXPECT_STREQ("Stream is closed.", engine->LastErrorText());
  EXPECT_EQ(0, engine->ResumePlayback());
  EXPECT_STREQ("Stream is closed.", engine->LastErrorText());
  EXPECT_EQ(0, engine->QueryCurrentBitrate(1));
}

TEST_F(EngineOpenTest, OpensNamesThatAreNotValidUtf8) {
  // Linux file names are bytes; a legacy-encoded name must still open.
  const std::string odd = dir + "/\xE9t\xE9.wav";
  fs::copy_file(FixturePath("eng_10ms_44k.wav"), odd);
  EXPECT_EQ(1, engine->LoadFile(odd.c_str(), 1000)) << engine->LastErrorText();
  // The opposite case: valid multi-byte UTF-8 in both folder and file name. The file has no
  // extension, so it must also be opened for probing under that name.
  const std::string cjk = CopyAs("eng_10ms_44k.wav", "\xE6\x9B\xB2/\xE6\x9B\xB2");
  EXPECT_EQ(1, engine->LoadFile(cjk.c_str(), 1000)) << engine->LastErrorText();
}

TEST_F(EngineOpenTest, ExtrasWithoutAStreamAndQueriesGiveDefaults) {
  EXPECT_EQ(0, engine->QueueFile("/nowhere/a.wav", 1000));  // nothing to follow
  EXPECT_STREQ("Stream is closed.", engine->LastErrorText());
  EXPECT_EQ(100, engine->QueryRate());
  EXPECT_EQ(100, engine->QueryPitch());
  EXPECT_EQ(100, engine->QueryTempo());
  // A missing file yields the beat detection's own text here, not "File open error.".
  EXPECT_EQ(0, engine->MeasureFileBeatRate("/nowhere/a.mp3", 1000, 0));
  EXPECT_STREQ("Fail to detect beat value.", engine->LastErrorText());
  // Starting at 7, a value neither query returns, shows that both outputs are written: levels are
  // 0 in silence, volume is 100 by default.
  int l = 7, r = 7;
  engine->QueryOutputLevels(&l, &r);
  EXPECT_EQ(0, l);
  EXPECT_EQ(0, r);
  engine->QuerySoftwareVolume(&l, &r);
  EXPECT_EQ(100, l);
  EXPECT_EQ(100, r);
}

}  // namespace
}  // namespace lyra::test
