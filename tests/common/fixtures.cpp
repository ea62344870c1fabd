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
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return std::string(buf.data());
}

int RunCommand(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  if (st == -1) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool FfmpegDecodeS16Stereo(const std::string& file, std::vector<int16_t>& out) {
  std::string cmd = "ffmpeg -v error -nostdin -i '" + file + "' -f s16le -ac 2 -acodec pcm_s16le -";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  out.clear();
  int16_t buf[4096];
  size_t n;
  while ((n = fread(buf, sizeof(int16_t), 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
  return pclose(p) == 0;
}

}  // namespace lyra::test
