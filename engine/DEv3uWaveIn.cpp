// The sound-card input: the list of input devices, the choice of one, and the parameters
// of a "wavein://" name (see engine/VOdor.h, "Sound-card input").
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "platform/Text.h"

namespace lyra {

// Keeps the list of input devices, the chosen index, and the rate and frame count parsed from a
// stream name. The device calls hold controlLock around the shared list, while this helper takes
// no lock itself and relies on them. Counting and selecting a device rebuild the list; describing
// one rebuilds it only when it is empty, so the indices stay those of the last count. Exceptions
// drop a partly built list, so false means that the list is empty.
bool DEv3u::EnumerateInputDevices() {
  inputDevices.clear();
  try {
    if (!waveIn) waveIn = CreateDefaultWaveInBackend();
    const int count = waveIn->DeviceCount();
    for (int i = 0; i < count; ++i) {
      WaveInCaps caps;
      if (waveIn->DescribeDevice(i, &caps)) inputDevices.push_back(std::move(caps));
    }
  } catch (...) {
    inputDevices.clear();
    return false;
  }
  return !inputDevices.empty();
}

int DEv3u::CountInputDevices() {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (!EnumerateInputDevices()) {
    SetErrorCode(kErrNoWaveOutDevice);  // the table's one text for "no device"
    return 0;
  }
  return static_cast<int>(inputDevices.size());
}

// The name points into inputDevices and is valid only until the list is next rebuilt, by a count
// or a selection.
int DEv3u::DescribeInputDevice(int index, DeviceDescription* record) {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (inputDevices.empty()) EnumerateInputDevices();
  if (!record || index < 0 || index >= static_cast<int>(inputDevices.size())) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  const WaveInCaps& caps = inputDevices[static_cast<size_t>(index)];
  std::memset(record, 0, sizeof(*record));
  record->channels = caps.channels;
  record->name = caps.name.c_str();
  return 1;
}

// Takes controlLock again inside DescribeInputDevice, so the lock must be recursive. That call has
// checked the index; the wide name sits in one buffer, which the next wide call overwrites.
int DEv3u::DescribeInputDeviceWide(int index, DeviceDescription* record) {
  std::lock_guard<CriticalSection> control(controlLock);
  if (!DescribeInputDevice(index, record)) return 0;
  try {
    inputNameWide = Utf8ToUtf16(inputDevices[static_cast<size_t>(index)].name);
  } catch (...) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  record->nameWide = inputNameWide.c_str();
  return 1;
}

int DEv3u::SelectInputDevice(int index) {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  // -1 is accepted without looking at the devices; another index is checked against a fresh list.
  if (index != -1) {
    EnumerateInputDevices();
    if (index < 0 || index >= static_cast<int>(inputDevices.size())) {
      SetErrorCode(kErrInvalidParameters);
      return 0;
    }
  }
  inputDeviceIndex = index;  // for the next "wavein://" stream
  return 1;
}

// "rate=48000;seconds=2.5": keys and values as ASCII, separated by ";". An unknown key is
// passed over; a known key with a bad value makes the source refuse the stream (rate 0).
void DEv3u::ReadWaveInParameters(const char16_t* parameters) {
  waveInRate = 44100;
  waveInFrames = 0;
  double seconds = 0;
  std::string text;
  // A non-ASCII character becomes "?" and is not dropped, so a digit string with one inside is
  // refused instead of closing up into a valid number.
  for (const char16_t* p = parameters; p && *p; ++p) text.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
  size_t at = 0;
  // For the example above, at goes 0, 11, 23 and passes the length of 22. An empty item, as after
  // a trailing ";", has no "=" and is skipped.
  while (at <= text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    at = end + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    char* stop = nullptr;
    if (key == "rate") {
      const long rate = std::strtol(value.c_str(), &stop, 10);
      // The whole value must be a number: "48000Hz" stops at "H" and gives 0. An empty value needs
      // its own test, because stop then points at the terminator.
      waveInRate = !value.empty() && *stop == 0 && rate > 0 && rate <= 0x7FFFFFFF ? static_cast<int32_t>(rate) : 0;
    } else if (key == "seconds") {
      seconds = std::strtod(value.c_str(), &stop);
      // Written as !(seconds >= 0) so that NaN is refused along with negative values.
      if (value.empty() || *stop != 0 || !(seconds >= 0) || seconds > 86400.0) waveInRate = 0;
    }
  }
  // Worked out after the loop, since the keys may come in either order. 2.5 seconds at 48000 give
  // 120000 frames; a tiny positive time still gives 1, as 0 stands for no duration given, and a
  // full day at 48000 is capped at 0x7FFFFFFF.
  if (seconds > 0 && waveInRate > 0) {
    const double frames = std::round(seconds * waveInRate);
    waveInFrames = frames >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(frames < 1 ? 1 : frames);
  }
}

}  // namespace lyra
