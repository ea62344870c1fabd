/*
 * Supplies tests with paths, whole-file reads and writes, temporary folders, shell commands and a
 * reference decode made by ffmpeg. File, folder and command failures come back as an empty result,
 * false or -1, so the caller has to check them. The reference decode first asks ffprobe for the
 * channel count, which decides how the samples piped from ffmpeg become stereo.
 */
#include "common/fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace lyra::test {

std::string FixturePath(const std::string& name) {
  const char* env = std::getenv("LYRA_FIXTURES");
  // An empty variable counts as unset, so the compiled-in folder is used.
  return std::string(env && *env ? env : LYRA_FIXTURE_DIR) + "/" + name;
}

std::string BinPath(const std::string& name) { return std::string(LYRA_BIN_DIR) + "/" + name; }

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/lyratest.XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return std::string(buf.data());
}

int RunCommand(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  if (st == -1) return -1;
  // A command ended by a signal has no exit status and also gives -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

namespace {
bool ReadPipe(const std::string& cmd, std::vector<int16_t>& out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  out.clear();
  int16_t buf[4096];
  size_t n;
  while ((n = fread(buf, sizeof(int16_t), 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
  // On a non-zero exit, out still holds whatever was read.
  return pclose(p) == 0;
}
}  // namespace

bool FfmpegDecodeS16Stereo(const std::string& file, std::vector<int16_t>& out) {
  // ffmpeg's own mono-to-stereo mix lowers the level; duplicate the channel instead, as
  // the decoders do.
  FILE* p = popen(("ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 '" +
                   file + "'").c_str(), "r");
  // Stays 0 when the probe gives no number, which takes the -ac 2 path below.
  int channels = 0;
  if (p) {
    if (fscanf(p, "%d", &channels) != 1) channels = 0;
    pclose(p);
  }
  const std::string base = "ffmpeg -v error -nostdin -i '" + file + "' -f s16le -acodec pcm_s16le ";
  if (channels == 1) {
    std::vector<int16_t> mono;
    if (!ReadPipe(base + "-", mono)) return false;
    // Mono {5, -3} becomes {5, 5, -3, -3}.
    out.resize(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) out[2 * i] = out[2 * i + 1] = mono[i];
    return true;
  }
  return ReadPipe(base + "-ac 2 -", out);
}

}  // namespace lyra::test
