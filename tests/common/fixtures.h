#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lyra::test {

// Path of a fixture made by tests/fixtures/ into the build tree.
std::string FixturePath(const std::string& name);
// Path of a program in build/bin (lyrabox-cli, lyrabox).
std::string BinPath(const std::string& name);
// Whole file as bytes; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// A fresh, empty temporary folder for one test.
std::string MakeTempDir();
// Runs a shell command, returns its exit status (-1 when it could not run).
int RunCommand(const std::string& cmd);
// Decodes FILE with ffmpeg to 16-bit stereo little-endian samples at the file's own rate.
// Returns false when ffmpeg fails.
bool FfmpegDecodeS16Stereo(const std::string& file, std::vector<int16_t>& out);

}  // namespace lyra::test
