/*
 * Gives the engine interface a full set of inert operations, so that a test double has to override
 * only what its test looks at. Calls keep no state and pass nothing on to one another: a value set
 * is forgotten, and the matching query still answers 0. FakeEngine builds on this by replacing
 * loading, transport, status and release.
 */
#pragma once
// An engine that does nothing: every operation returns 0 or nothing. Tests derive from
// it and give the few operations they watch a behaviour of their own.
#include "engine/VOdor.h"

namespace lyra::test {

// Returning {} yields 0 for the int operations and a null pointer for the two error texts. The
// override on each operation makes the build fail here when a signature in VOdor changes, so the
// stub has to be updated along with the interface.
class StubEngine : public VOdor {
 public:
  int ChangeEngineSetting(int, int) override { return {}; }
  int QueryEngineSetting(int) override { return {}; }
  int QueryEngineVersion() override { return {}; }
  // Null, not an empty string: code that builds a std::string from it needs an override or a null
  // check.
  const char* LastErrorText() override { return {}; }
  const char16_t* LastErrorTextWide() override { return {}; }
  int IdentifyFormat(const char*) override { return {}; }
  int IdentifyFormatWide(const char16_t*) override { return {}; }
  // With no devices reported, code that loops over them does nothing, and the describe calls leave
  // their structure unfilled.
  int CountOutputDevices() override { return {}; }
  int DescribeOutputDevice(int, DeviceDescription*) override { return {}; }
  int DescribeOutputDeviceWide(int, DeviceDescription*) override { return {}; }
  int SelectOutputDevice(int) override { return {}; }
  // FakeEngine returns 0 for a stream that did not open, so a test that needs a successful load
  // must override this. The wide form is separate: overriding one does not affect the other.
  int LoadFile(const char*, int) override { return {}; }
  int LoadFileWide(const char16_t*, int) override { return {}; }
  int QueueFile(const char*, int) override { return {}; }
  int QueueFileWide(const char16_t*, int) override { return {}; }
  // The data pointer is not kept, so the caller's buffer may go as soon as the call returns.
  int OpenMemoryStream(int, int, const void*, uint32_t, int) override { return {}; }
  int FeedMemoryStream(const void*, uint32_t) override { return {}; }
  int IsBlockStillQueued(const void*) override { return {}; }
  void QueryMemoryStreamLoad(MemoryStreamLoad*) override {}
  // The void queries write nothing to their argument; a caller sees whatever it put there before,
  // so it should initialise the structure first.
  void QueryStreamProperties(StreamProperties*) override {}
  void QueryStreamPropertiesWide(StreamProperties*) override {}
  int CloseStream() override { return {}; }
  // Returns 0 as FakeEngine does when playback does not start.
  int StartPlayback() override { return {}; }
  int StartRangePlayback(int, const PlayPosition*, int, const PlayPosition*, int, int) override { return {}; }
  int MovePosition(int, const PlayPosition*, int) override { return {}; }
  int SetBackwardPlayback(int) override { return {}; }
  int StopPlayback() override { return {}; }
  int PausePlayback() override { return {}; }
  int ResumePlayback() override { return {}; }
  void QueryPosition(PlayPosition*) override {}
  int SetDeviceVolume(int, int) override { return {}; }
  int SetSoftwareVolume(int, int) override { return {}; }
  // Neither pointer is written, so a test that reads volumes back needs its own override.
  int QueryDeviceVolume(int*, int*) override { return {}; }
  void QuerySoftwareVolume(int*, int*) override {}
  int QueryCurrentBitrate(int) override { return {}; }
  // Leaves *s as it was, whereas FakeEngine resets it before filling in its flags.
  void QueryStatus(PlaybackStatus*) override {}
  int SetChannelMix(int, int, int) override { return {}; }
  void QueryOutputLevels(int*, int*) override {}
  int StartVolumeFade(int, const PlayPosition*, int, int, int, const PlayPosition*, int, int) override { return {}; }
  int SwitchEqualizer(int) override { return {}; }
  int DefineEqualizerBands(const int*, int) override { return {}; }
  int QueryEqualizerBands(int*, int) override { return {}; }
  int SetEqualizerLevels(int, const int*, int) override { return {}; }
  int QueryEqualizerLevels(int*, int*, int) override { return {}; }
  int SetEqualizerPreamp(int) override { return {}; }
  int QueryEqualizerPreamp() override { return {}; }
  int SetEqualizerBandLevel(int, int) override { return {}; }
  int QueryEqualizerBandLevel(int) override { return {}; }
  int ReadStreamTags(int, StreamTags*) override { return {}; }
  int ReadStreamTagsWide(int, StreamTags*) override { return {}; }
  // Returns 0 with the tag structure untouched, and the file is never opened.
  int ReadFileTags(const char*, int, int, StreamTags*) override { return {}; }
  int ReadFileTagsWide(const char16_t*, int, int, StreamTags*) override { return {}; }
  int SwitchEcho(int) override { return {}; }
  int SetEchoSettings(const EchoTap*, int) override { return {}; }
  int QueryEchoSettings(EchoTap*, int) override { return {}; }
  // The callback is dropped, so no event ever arrives; a test that depends on one must keep the
  // pointer and call it itself.
  int SetEventCallback(EngineEventCallback, uint32_t, void*) override { return {}; }
  int ChangeRate(int) override { return {}; }
  int QueryRate() override { return {}; }
  int ChangePitch(int) override { return {}; }
  int QueryPitch() override { return {}; }
  int ChangeTempo(int) override { return {}; }
  int QueryTempo() override { return {}; }
  int SetCenterCut(int, int, int) override { return {}; }
  // Does not free the object. A subclass made with new must override this with delete this, as
  // FakeEngine does, or it leaks when released.
  void ReleaseEngine() override {}
  int MeasureBeatRate(int) override { return {}; }
  int MeasureFileBeatRate(const char*, int, int) override { return {}; }
  int MeasureFileBeatRateWide(const char16_t*, int, int) override { return {}; }
  // None of the output pointers is written.
  int QuerySpectrumData(int, int, int*, int*, int*, int*, int*, int*) override { return {}; }
  int PaintSpectrumOnDC(RasterDC*, int, int, int, int) override { return {}; }
  // Nothing is drawn and the window pointer is not touched, so null is fine here.
  int PaintSpectrum(RasterWindow*, int, int, int, int) override { return {}; }
  int SetSpectrumOption(int, int) override { return {}; }
  int QuerySpectrumOption(int) override { return {}; }
  int ReadStreamTagsFull(FullTags*, int) override { return {}; }
  int ReadStreamTagsFullWide(FullTags*, int) override { return {}; }
  int ReadFileTagsFull(const char*, int, FullTags*, int) override { return {}; }
  int ReadFileTagsFullWide(const char16_t*, int, FullTags*, int) override { return {}; }
  int PaintPictureOnDC(RasterDC*, int, int, int, int, const void*) override { return {}; }
  int PaintPicture(RasterWindow*, int, int, int, int, const void*) override { return {}; }
  int CountInputDevices() override { return {}; }
  int DescribeInputDevice(int, DeviceDescription*) override { return {}; }
  int DescribeInputDeviceWide(int, DeviceDescription*) override { return {}; }
  int SelectInputDevice(int) override { return {}; }
  // No file is created.
  int SetOutputFile(const char*, int, int) override { return {}; }
  int SetOutputFileWide(const char16_t*, int, int) override { return {}; }
  int SetReplayGainMode(int) override { return {}; }
  // Stays 0 whatever mode was set; a test checking that a setting reached the engine has to record
  // it in an override of the setter.
  int QueryReplayGainMode() override { return {}; }
  int SetReplayGainPreamp(int) override { return {}; }
  int QueryReplayGainPreamp() override { return {}; }
  int SetUntaggedGain(int) override { return {}; }
  int QueryUntaggedGain() override { return {}; }

 protected:
  // Protected, so the stub serves only as a base: tests cannot create one directly or delete
  // through a StubEngine pointer, while a subclass can still destroy itself.
  StubEngine() = default;
  ~StubEngine() = default;
};

}  // namespace lyra::test
