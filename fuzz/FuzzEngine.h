#pragma once
// The engine's open path under the fuzzer: the input becomes a file (named with an
// extension chosen by its last byte, or none so that detection reads the content),
// which is loaded, described, played to the end without a sound device, played again
// from two positions taken from the input, and closed.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/DEv3u.h"

namespace lyra::fuzz {

inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == size;
}

// Plays the open stream to its end. Without a device the playback thread runs as fast
// as it decodes. maxPolls 0 waits for ever (the fuzzer's own timeout catches a stream
// that never ends); otherwise false when the stream still plays after that many polls.
inline bool PlayOut(VOdor& engine, long maxPolls) {
  if (!engine.StartPlayback()) return true;
  for (long polls = 0; maxPolls == 0 || polls < maxPolls; ++polls) {
    PlaybackStatus s{};
    engine.QueryStatus(&s);
    if (!s.playing && !s.paused) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  engine.StopPlayback();
  return false;
}

// What one replay of an input saw.
struct EngineReplay {
  bool opened = false;  // LoadFile took the input
  bool ended = true;    // every play came to its end within the poll limit
};

inline EngineReplay ReplayEngineInput(const uint8_t* data, size_t size, long maxPolls) {
  EngineReplay seen;
  if (size == 0 || size > (1u << 22)) return seen;
  static constexpr const char* kExtensions[] = {".mp3", ".mp2", ".aac", ".ogg", ".wav",
                                                ".flac", ".oga", ".ac3", ".MP3", ""};
  const uint8_t selector = data[size - 1];
  const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string path = std::string(dir) + "/lyra-fuzz-engine-" + std::to_string(::getpid()) +
                           kExtensions[selector % 10];
  if (!WriteInput(path, data, size)) return {false, false};

  VOdor* engine = CreateEngine();
  if (engine) {
    engine->ChangeEngineSetting(kSettingBufferMilliseconds, 0);  // no sound device
    engine->ChangeEngineSetting(kSettingCountFrames, (selector >> 4) & 1);
    if (engine->LoadFile(path.c_str(), kFormatAuto)) {
      seen.opened = true;
      StreamProperties props{};
      engine->QueryStreamProperties(&props);
      seen.ended = PlayOut(*engine, maxPolls);
      for (size_t k = 0; k < 2 && k < size; ++k) {
        PlayPosition at{};
        at.samples = static_cast<uint32_t>(static_cast<uint64_t>(props.lengthSamples) * data[k] / 255);
        if (engine->MovePosition(kPosSamples, &at, kMoveFromStart))
          seen.ended = PlayOut(*engine, maxPolls) && seen.ended;
      }
      engine->CloseStream();
    } else {
      engine->LastErrorText();
    }
    engine->ReleaseEngine();
  } else {
    seen.ended = false;
  }
  ::unlink(path.c_str());
  return seen;
}

inline int FuzzEngineInput(const uint8_t* data, size_t size) {
  ReplayEngineInput(data, size, 0);
  return 0;
}

}  // namespace lyra::fuzz
