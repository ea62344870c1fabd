#pragma once
// MPEG audio decoders attached as the engine attaches them, for the decoder's tests.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixtures.h"
#include "decoders/BlockQueue.h"
#include "decoders/WMp3Decoder.h"

namespace lyra::test {

// A decoder attached as the engine does: the file's bytes as one reference block. The
// block is an allocation of exactly the file's size, so the sanitizers catch any read
// past its end.
struct Opened {
  std::unique_ptr<uint8_t[]> bytes;
  BlockQueue queue{false};
  WMp3Decoder dec;
  int attached = 0;
};

inline std::unique_ptr<Opened> OpenBytes(const std::vector<uint8_t>& bytes, int countAll = 0,
                                  int keepIndex = 0) {
  auto o = std::make_unique<Opened>();
  if (!bytes.empty()) {
    o->bytes.reset(new uint8_t[bytes.size()]);
    std::memcpy(o->bytes.get(), bytes.data(), bytes.size());
    o->queue.Append(o->bytes.get(), static_cast<int>(bytes.size()));
  }
  EXPECT_EQ(o->dec.Setup(countAll, keepIndex, 0, 0), 1);
  o->attached = o->dec.AttachSource(&o->queue, 0, 0, 0);
  return o;
}

inline std::unique_ptr<Opened> OpenFile(const std::string& path, int countAll = 0, int keepIndex = 0) {
  auto bytes = ReadFileBytes(path);
  EXPECT_FALSE(bytes.empty()) << path;
  return OpenBytes(bytes, countAll, keepIndex);
}

}  // namespace lyra::test
