// SetOutputFile: every encoder's file decodes (with ffmpeg and with our own decoders) to
// what the engine played; the file is the same whether or not a device plays along; it is
// complete however the playback ends; a full disk ends with the encoder's text; a slow
// disk costs the file, never the sound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "common/temp_dir_test.h"
#include "engine_test_util.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlock = 2205;  // 50 ms at 44.1 kHz

std::vector<uint32_t> FromS16(const std::vector<int16_t>& s) {
  std::vector<uint32_t> f(s.size() / 2);
  if (!f.empty()) std::memcpy(f.data(), s.data(), f.size() * 4);
  return f;
}

// Signal-to-noise ratio in dB of got against ref, got shifted by offset frames; over the
// frames both have.
double SnrDb(const std::vector<uint32_t>& ref, const std::vector<uint32_t>& got, size_t offset) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < ref.size() && i + offset < got.size(); ++i) {
    int16_t r[2], g[2];
    std::memcpy(r, &ref[i], 4);
    std::memcpy(g, &got[i + offset], 4);
    for (int c = 0; c < 2; ++c) {
      signal += double(r[c]) * r[c];
      noise += double(r[c] - g[c]) * (r[c] - g[c]);
    }
  }
  return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

class OutputFile : public TempDirTest {
 protected:
  // LoadFile, SetOutputFile, StartPlayback, the end, StopPlayback: the text it left.
  std::string Write(DEv3u* e, const std::string& source, const std::string& out, int format,
                    int alsoPlay) {
    if (!e->LoadFile(source.c_str(), 1000)) return std::string("load: ") + e->LastErrorText();
    if (!e->SetOutputFile(out.c_str(), format, alsoPlay)) return std::string("set: ") + e->LastErrorText();
    if (!e->StartPlayback()) return std::string("start: ") + e->LastErrorText();
    if (!WaitFor([&] { return Stopped(e); }, 60000)) return "never ended";
    e->StopPlayback();
    return e->LastErrorText();
  }
};

// --- each encoder, through the engine, against ffmpeg and our own decoder -------------

struct CodecCase {
  const char* ext;
  int format;
  int decoder;      // our decoder of the result (0: raw, compared as bytes)
  bool lossless;
  double minSnrDb;  // lossy only (measured on this tone pair: MP3 59, Vorbis 41, AAC 30 dB)
  uint32_t priming; // frames a decoder returns before the audio (ADTS cannot say)
};

class EachEncoder : public OutputFile, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(EachEncoder, FileDecodesToTheSource) {
  const CodecCase& c = GetParam();
  const std::string source = FixturePath("enc_src_44k.wav");
  const auto expected = DecodeAll(source, kFormatWave);
  ASSERT_EQ(110287u, expected.size());
  const std::string out = dir + "/out." + c.ext;
  EnginePtr e = MakeEngine();
  ASSERT_EQ("No error.", Write(e.get(), source, out, c.format, 0));

  if (c.decoder == 0) {  // raw: the samples themselves
    EXPECT_EQ(expected, AsFrames(ReadFileBytes(out)));
    return;
  }
  std::vector<int16_t> s16;
  ASSERT_TRUE(FfmpegDecodeS16Stereo(out, s16));
  const auto byFfmpeg = FromS16(s16);
  const auto byUs = DecodeAll(out, c.decoder);
  if (c.lossless) {
    EXPECT_EQ(expected, byFfmpeg);
    EXPECT_EQ(expected, byUs);
    return;
  }
  // Whole 1024-frame AAC frames, the first of them priming.
  const size_t length = c.priming ? (expected.size() + c.priming + 1023) / 1024 * 1024 : expected.size();
  EXPECT_EQ(length, byFfmpeg.size());
  EXPECT_EQ(length, byUs.size());
  const double snrFfmpeg = SnrDb(expected, byFfmpeg, c.priming);
  const double snrUs = SnrDb(expected, byUs, c.priming);
  EXPECT_GE(snrFfmpeg, c.minSnrDb);
  EXPECT_GE(snrUs, c.minSnrDb);
  RecordProperty("snr_ffmpeg_db", std::to_string(snrFfmpeg));
  RecordProperty("snr_ours_db", std::to_string(snrUs));
}

INSTANTIATE_TEST_SUITE_P(Formats, EachEncoder,
                         ::testing::Values(CodecCase{"wav", 3, 3, true, 0, 0},
                                           CodecCase{"raw", 4, 0, true, 0, 0},
                                           CodecCase{"flac", 5, 5, true, 0, 0},
                                           CodecCase{"oga", 6, 6, true, 0, 0},
                                           CodecCase{"mp3", 1, 1, false, 45, 0},
                                           CodecCase{"ogg", 2, 2, false, 35, 0},
                                           CodecCase{"aac", 8, 8, false, 25, 1024}),
                         [](const ::testing::TestParamInfo<CodecCase>& i) { return std::string(i.param.ext); });

// --- with and without the device ------------------------------------------------------

TEST_F(OutputFile, AlsoPlayGivesTheSameFileAndTheDeviceHearsWhatTheFileHolds) {
  const std::string source = FixturePath("enc_src_44k.wav");
  const auto expected = DecodeAll(source, kFormatWave);
  for (int format : {3, 1, 2, 5, 8}) {
    const std::string out = dir + "/same." + std::to_string(format);
    std::shared_ptr<ManualWaveOutControl> device;
    EnginePtr e = MakeManualEngine(&device);
    device->StartAutoComplete();
    ASSERT_EQ("No error.", Write(e.get(), source, out, format, 0)) << format;
    EXPECT_EQ(0u, device->OpenCount()) << "also-play 0 opens no device";
    const auto alone = ReadFileBytes(out);
    ASSERT_GT(alone.size(), 1000u);
    ASSERT_EQ("No error.", Write(e.get(), source, out, format, 1)) << format;
    EXPECT_EQ(1u, device->OpenCount());
    EXPECT_EQ(alone, ReadFileBytes(out)) << "format " << format;
    std::vector<uint8_t> heard;
    for (const auto& b : device->Submitted()) heard.insert(heard.end(), b.begin(), b.end());
    EXPECT_EQ(expected, AsFrames(heard));
    if (format == 3) {
      EXPECT_EQ(heard, std::vector<uint8_t>(alone.begin() + 44, alone.end()));
    }
  }
}

// --- complete however it ends ---------------------------------------------------------

enum class Ending { kStop, kClose, kRelease, kNextLoad };

class EachEnding : public OutputFile, public ::testing::WithParamInterface<Ending> {};

std::string EndingName(const ::testing::TestParamInfo<Ending>& i) {
  static const char* const kNames[] = {"Stop", "Close", "Release", "NextLoad"};
  return kNames[static_cast<int>(i.param)];
}

TEST_P(EachEnding, FileHoldsWhatWasPlayedAndIsValid) {
  const std::string source = FixturePath("enc_src_44k.wav");
  const auto expected = DecodeAll(source, kFormatWave);
  const std::string out = dir + "/cut.flac";
  std::shared_ptr<ManualWaveOutControl> device;
  EnginePtr e = MakeManualEngine(&device);
  ASSERT_EQ(1, e->LoadFile(source.c_str(), 1000));
  ASSERT_EQ(1, e->SetOutputFile(out.c_str(), 5, 1));
  ASSERT_EQ(1, e->StartPlayback());
  ASSERT_TRUE(device->WaitForQueued(10, 5000));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(device->CompleteNext());
  ASSERT_TRUE(device->WaitForQueued(10, 5000));
  const size_t handed = device->Submitted().size();
  switch (GetParam()) {
    case Ending::kStop: EXPECT_EQ(1, e->StopPlayback()); break;
    case Ending::kClose: EXPECT_EQ(1, e->CloseStream()); break;
    case Ending::kRelease: e.reset(); break;
    case Ending::kNextLoad: EXPECT_EQ(1, e->LoadFile(source.c_str(), 1000)); break;
  }
  if (e) {
    EXPECT_STREQ("No error.", e->LastErrorText());
  }
  // Every block handed to the device, and nothing after it.
  const auto got = DecodeAll(out, kFormatFlac);
  ASSERT_EQ(handed * kBlock, got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
  std::vector<int16_t> s16;
  ASSERT_TRUE(FfmpegDecodeS16Stereo(out, s16));
  EXPECT_EQ(got, FromS16(s16));
}

INSTANTIATE_TEST_SUITE_P(Endings, EachEnding,
                         ::testing::Values(Ending::kStop, Ending::kClose, Ending::kRelease, Ending::kNextLoad),
                         EndingName);

TEST_F(OutputFile, AFileNeverStartedIsClosedEmptyAndValid) {
  const std::string out = dir + "/empty.wav";
  EnginePtr e = MakeEngine();
  ASSERT_EQ(1, e->LoadFile(FixturePath("enc_src_44k.wav").c_str(), 1000));
  ASSERT_EQ(1, e->SetOutputFile(out.c_str(), 3, 0));
  ASSERT_EQ(1, e->CloseStream());
  const auto bytes = ReadFileBytes(out);
  ASSERT_EQ(44u, bytes.size());
  EXPECT_EQ(0, std::memcmp(bytes.data() + 36, "data\0\0\0\0", 8));
  std::vector<int16_t> s16;
  EXPECT_TRUE(FfmpegDecodeS16Stereo(out, s16));
  EXPECT_TRUE(s16.empty());
}

TEST_F(OutputFile, EachSetOutputFileServesOneStart) {
  const std::string source = FixturePath("enc_src_44k.wav");
  const std::string a = dir + "/a.wav", b = dir + "/b.wav";
  std::shared_ptr<ManualWaveOutControl> device;
  EnginePtr e = MakeManualEngine(&device);
  ASSERT_EQ(1, e->LoadFile(source.c_str(), 1000));
  ASSERT_EQ(1, e->SetOutputFile(a.c_str(), 3, 1));
  ASSERT_EQ(1, e->StartPlayback());
  ASSERT_TRUE(device->WaitForQueued(10, 5000));
  // The file being written cannot be set again; another one waits for the next start.
  EXPECT_EQ(0, e->SetOutputFile(a.c_str(), 3, 1));
  EXPECT_STREQ("Can't open save file.", e->LastErrorText());
  ASSERT_EQ(1, e->SetOutputFile(b.c_str(), 3, 0));
  ASSERT_EQ(1, e->StopPlayback());
  const auto first = ReadFileBytes(a);
  EXPECT_EQ(44u + 4 * kBlock * device->Submitted().size(), first.size());
  // The next start writes b only, without the device; the one after writes nothing.
  const size_t opens = device->OpenCount();
  ASSERT_EQ(1, e->StartPlayback());
  ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }));
  e->StopPlayback();
  EXPECT_EQ(opens, device->OpenCount());
  EXPECT_EQ(44u + 4u * 110287u, ReadFileBytes(b).size());
  device->StartAutoComplete();
  ASSERT_EQ(1, e->StartPlayback());
  ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }));
  EXPECT_EQ(first, ReadFileBytes(a));
  EXPECT_EQ(44u + 4u * 110287u, ReadFileBytes(b).size());
}

// --- refusals -------------------------------------------------------------------------

TEST_F(OutputFile, RefusalsNameTheirCause) {
  EnginePtr e = MakeEngine();
  EXPECT_EQ(0, e->SetOutputFile((dir + "/x.wav").c_str(), 3, 1));
  EXPECT_STREQ("Stream is closed.", e->LastErrorText());
  ASSERT_EQ(1, e->LoadFile(FixturePath("enc_src_44k.wav").c_str(), 1000));
  EXPECT_EQ(0, e->SetOutputFile(nullptr, 3, 1));
  EXPECT_STREQ("Invalid function parameters.", e->LastErrorText());
  EXPECT_EQ(0, e->SetOutputFileWide(nullptr, 3, 1));
  for (int format : {0, 7, 9, 42, -1, 1000}) {
    EXPECT_EQ(0, e->SetOutputFile((dir + "/x.wav").c_str(), format, 1)) << format;
    EXPECT_STREQ("Unsupported encoder format.", e->LastErrorText()) << format;
  }
  for (const std::string& bad : {dir + "/missing/x.wav", dir, std::string()}) {
    EXPECT_EQ(0, e->SetOutputFile(bad.c_str(), 5, 1)) << bad;
    EXPECT_STREQ("Can't open save file.", e->LastErrorText()) << bad;
  }
  EXPECT_FALSE(fs::exists(dir + "/x.wav"));
  // AAC has no ADTS index for 11111 Hz.
  const auto frames = DecodeAll(FixturePath("enc_src_44k.wav"), kFormatWave);
  const std::string raw = dir + "/odd.raw";
  ASSERT_TRUE(WriteFileBytes(raw, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(frames.data()),
                                                       reinterpret_cast<const uint8_t*>(frames.data() + 4000))));
  ASSERT_EQ(1, e->ChangeEngineSetting(kSettingPcmRate, 11111));
  ASSERT_EQ(1, e->LoadFile(raw.c_str(), kFormatPcm));
  EXPECT_EQ(0, e->SetOutputFile((dir + "/odd.aac").c_str(), 8, 0));
  EXPECT_STREQ("Encoder creation fail.", e->LastErrorText());
  EXPECT_EQ(1, e->SetOutputFileWide(u"/dev/null", 2, 0));  // Vorbis takes any rate
}

// --- a full disk and a slow one --------------------------------------------------------

TEST_F(OutputFile, AFullDiskEndsTheFileWithTheEncodersText) {
  const char* names[] = {"", "Mp3Encoder", "VorbisEncoder", "WaveEncoder", "RawEncoder",
                         "FlacEncoder", "OggFlacEncoder", "", "AacEncoder"};
  const std::string source = FixturePath("eng_10s_44k.wav");
  for (int format : {1, 2, 3, 4, 5, 6, 8}) {
    EnginePtr e = MakeEngine();
    EXPECT_EQ(std::string(names[format]) + ": Write error: No space left on device.",
              Write(e.get(), source, "/dev/full", format, 0))
        << format;
    // The engine goes on as usual.
    EXPECT_EQ(1, e->LoadFile(source.c_str(), 1000));
  }
  // With the device the sound plays to its end; the stop reports the file.
  std::shared_ptr<ManualWaveOutControl> device;
  EnginePtr e = MakeManualEngine(&device);
  device->StartAutoComplete();
  EXPECT_EQ("WaveEncoder: Write error: No space left on device.", Write(e.get(), source, "/dev/full", 3, 1));
  size_t heard = 0;
  for (const auto& b : device->Submitted()) heard += b.size();
  EXPECT_EQ(441000u * 4, heard);
}

// A real file system that fills up in the middle of the file: a 64 KiB tmpfs (root only).
TEST_F(OutputFile, AFileSystemThatFillsUpEndsTheFileWithTheEncodersText) {
  const std::string mount = dir + "/tiny";
  fs::create_directory(mount);
  if (RunCommand("mount -t tmpfs -o size=64k tmpfs '" + mount + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string at;
    ~Unmount() { RunCommand("umount '" + at + "'"); }
  } unmount{mount};
  const std::string source = FixturePath("enc_30s_44k.wav");
  for (int format : {3, 5, 2}) {
    const std::string out = mount + "/out." + std::to_string(format);
    EnginePtr e = MakeEngine();
    const std::string text = Write(e.get(), source, out, format, 0);
    EXPECT_NE(std::string::npos, text.find("Encoder: Write error: No space left on device.")) << format << ": " << text;
    fs::remove(out);
  }
}

// Reads a FIFO to its end on a thread of its own.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path)
      : thread_([this, path] {
          const int fd = ::open(path.c_str(), O_RDONLY);
          if (fd < 0) return;
          uint8_t buf[65536];
          ssize_t n;
          while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes_.insert(bytes_.end(), buf, buf + n);
          ::close(fd);
        }) {}
  std::vector<uint8_t> Join() {
    thread_.join();
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  std::thread thread_;
};

TEST_F(OutputFile, ASlowDiskCostsTheFileButNeverTheSound) {
  // Nobody reads the FIFO at first: the encoder thread stalls after the pipe's 64 KiB.
  const std::string source = FixturePath("enc_30s_44k.wav");
  const std::string fifo = dir + "/slow.wav";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::shared_ptr<ManualWaveOutControl> device;
  EnginePtr e = MakeManualEngine(&device);
  device->StartAutoComplete();
  ASSERT_EQ(1, e->LoadFile(source.c_str(), 1000));
  ASSERT_EQ(1, e->SetOutputFile(fifo.c_str(), 3, 1));
  ASSERT_EQ(1, e->StartPlayback());
  // All 30 s reach the device while the file is stuck (more than the queue's 10 s).
  ASSERT_TRUE(device->WaitForSubmitted(600, 30000));
  FifoReader reader(fifo);
  ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }, 30000));
  e->StopPlayback();
  EXPECT_STREQ("WaveEncoder: Audio was lost: the file could not be written as fast as it played.",
               e->LastErrorText());
  const auto got = reader.Join();
  ASSERT_GT(got.size(), 44u);
  EXPECT_LT(got.size(), 44u + 1323000u * 4);
  // Without a device the playback waits for the file instead: nothing is lost.
  ASSERT_EQ(1, e->LoadFile(source.c_str(), 1000));
  ASSERT_EQ(1, e->SetOutputFile(fifo.c_str(), 3, 0));
  ASSERT_EQ(1, e->StartPlayback());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the queue fill and wait
  FifoReader all(fifo);
  ASSERT_TRUE(WaitFor([&] { return Stopped(e.get()); }, 30000));
  e->StopPlayback();
  EXPECT_STREQ("No error.", e->LastErrorText());
  const auto whole = all.Join();
  ASSERT_EQ(44u + 1323000u * 4, whole.size());
  EXPECT_EQ(DecodeAll(source, kFormatWave), AsFrames(std::vector<uint8_t>(whole.begin() + 44, whole.end())));
}

}  // namespace
}  // namespace lyra::test
