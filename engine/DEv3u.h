#pragma once
// DEv3u: the one implementation of VOdor. Its source is split by concern:
//   DEv3uLifecycle.cpp  construction, release, settings, error texts
//   DEv3uOpen.cpp       format detection, decoder choice, mapping, PrepareStream,
//                       CloseStream, stream properties
//   DEv3uPlayback.cpp   start/stop/pause/resume, status, position, the playback thread
//   DEv3uOutput.cpp     the ring of device buffers, PumpOutput, the device callback,
//                       volumes, device list, the spectrum's sample tap
//   DEv3uSpectrum.cpp   the spectrum operations
//   DEv3uEffects.cpp    equalizer, echo, tempo/pitch, center cut, beat detection
//   DEv3uQueue.cpp      queued files and the switch to the next one (gapless)
//   DEv3uEvents.cpp     the event callback and its notification thread
//   DEv3uRange.cpp      range and backward play, volume fades, output levels
//   DEv3uMemory.cpp     memory streams
//   DEv3uOutputFile.cpp SetOutputFile and the hand-over of what plays to its encoder
//   DEv3uWaveIn.cpp     the input devices and the "wavein://" parameters
//   DEv3uGain.cpp       level matching by ReplayGain (the gain stage's settings)
//   DEv3uTags.cpp       tags and pictures of the stream and of other files
// and beside it: StreamOpen (the open steps and the content probe), StreamProbe (the
// open's check for audio), MappedFile, OutputFileSession, TagWriting (VOdorTagWriting.h).
//
// Threads and locks
// -----------------
// Callers (as VOdor.h says): one owner thread may call everything; other threads may
// call StopPlayback, PausePlayback, ResumePlayback, QueryStatus and QueryPosition at any
// time.
// Engine threads: the playback thread (one per StartPlayback) and the sound system's
// notification thread, which runs WaveOutCallback.
//
// Lock order: controlLock, streamLock, decodeLock, outputLock. A thread that holds one
// may take only those after it.
// - controlLock: held for the whole of every state-changing operation (LoadFile,
//   CloseStream, StartPlayback, StopPlayback, PausePlayback, ResumePlayback,
//   MovePosition, ChangeEngineSetting, ReleaseEngine), so two callers never
//   interleave them and the playback thread is joined exactly once.
// - streamLock: preparing and releasing a stream; the spectrum operations.
// - decodeLock: every decoder call and the decode request; stop and seeks take it to
//   break in between two decodes.
// - outputLock: the device, the buffer ring (currentBuffer, fill, headers, samples),
//   the chain's push / pull / flush / clear, software volume and channel mix.
// The playback thread holds decodeLock around each decode (and the switch to a queued
// stream) and takes outputLock inside it only to clear the chain after a seek; it
// pushes, pulls and fills buffers under outputLock alone. It waits for a free buffer and
// for a memory stream's feed with no engine lock held. One wait happens under
// outputLock: with an output file and no sound device, handing a filled buffer to the
// encoder's queue waits for room in slices of 20 ms that end as soon as outputRunning
// drops, so a stop or seek that wants outputLock waits at most one slice. (The buffer
// is handed over under the lock on purpose: a seek resets the fill it is read from.)
// Bounded waits: no call waits for the playback thread without bound while holding
// controlLock. A start whose device does not open in time fails ("Wave output error."),
// and a thread that does not end in time is left running: the call fails without
// freeing anything the thread uses, and ReleaseEngine then leaves the engine to it
// (detached, never freed) rather than wait for ever. WaveOutCallback takes no lock: it stores atomics
// and signals bufferDoneEvent.
//
// Atomics (read without a lock): streamOpen, playing, paused, decodeRunning,
// outputRunning, clearRequest, position, playingBuffer, heardStreamIndex, outputFailed, and
// the chain stages' enabled flags (WAudioProcessor::EnabledFlag). QueryStatus and
// QueryPosition read only these and take no lock, so they never wait on the playback thread.
//
// Last error: each calling thread has its own text (see ErrorSlot), so a failure on one
// thread is never overwritten by another thread's call before its caller reads it. A
// thread finds its slot without a lock; errorSlotLock is taken only to recycle a slot
// when more threads than slots have called.
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chain/WCenterCutProcessor.h"
#include "chain/WEchoProcessor.h"
#include "chain/WEqProcessor.h"
#include "chain/WGainProcessor.h"
#include "chain/WInputProcessor.h"
#include "chain/WOutputProcessor.h"
#include "chain/WSoundTouchProcessor.h"
#include "decoders/WAudioDecoder.h"
#include "decoders/BlockQueue.h"
#include "engine/MappedFile.h"
#include "engine/OutputFileSession.h"
#include "engine/VOdor.h"
#include "platform/Sync.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"

namespace lyra {

class WSpectrumGraph;
class WSpectrumAnalyzer;
struct EngineProbe;  // the tests' view of the ring and the decoder (tests/engine)

// Stored behind each output buffer; the device header's user value points at it.
struct BufferTrailer {
  uint32_t index;        // the buffer's number in the ring, fixed at allocation
  uint32_t endPosition;  // stream position after the buffer's last frame
  uint32_t streamIndex;  // stream index of the latest decode when it was filled
};

class DEv3u final : public VOdor {
 public:
  // A new engine, or null when it cannot be made.
  static DEv3u* Create();

  // --- VOdor, in slot order ---
  int ChangeEngineSetting(int type, int value) override;
  int QueryEngineSetting(int type) override;
  int QueryEngineVersion() override;
  const char* LastErrorText() override;
  const char16_t* LastErrorTextWide() override;
  int IdentifyFormat(const char* fileName) override;
  int IdentifyFormatWide(const char16_t* fileName) override;
  int CountOutputDevices() override;
  int DescribeOutputDevice(int index, DeviceDescription* record) override;
  int DescribeOutputDeviceWide(int index, DeviceDescription* record) override;
  int SelectOutputDevice(int index) override;
  int LoadFile(const char* fileName, int format) override;
  int LoadFileWide(const char16_t* fileName, int format) override;
  int QueueFile(const char* fileName, int format) override;
  int QueueFileWide(const char16_t* fileName, int format) override;
  int OpenMemoryStream(int copy, int growing, const void* address, uint32_t size,
                       int format) override;
  int FeedMemoryStream(const void* address, uint32_t size) override;
  int IsBlockStillQueued(const void* address) override;
  void QueryMemoryStreamLoad(MemoryStreamLoad* record) override;
  void QueryStreamProperties(StreamProperties* record) override;
  void QueryStreamPropertiesWide(StreamProperties* record) override;
  int CloseStream() override;
  int StartPlayback() override;
  int StartRangePlayback(int startFormat, const PlayPosition* start, int endFormat,
                         const PlayPosition* end, int repetitions, int continueAfter) override;
  int MovePosition(int positionFormat, const PlayPosition* position, int mode) override;
  int SetBackwardPlayback(int on) override;
  int StopPlayback() override;
  int PausePlayback() override;
  int ResumePlayback() override;
  void QueryPosition(PlayPosition* record) override;
  int SetDeviceVolume(int leftPercent, int rightPercent) override;
  int SetSoftwareVolume(int leftPercent, int rightPercent) override;
  int QueryDeviceVolume(int* leftPercent, int* rightPercent) override;
  void QuerySoftwareVolume(int* leftPercent, int* rightPercent) override;
  int QueryCurrentBitrate(int average) override;
  void QueryStatus(PlaybackStatus* record) override;
  int SetChannelMix(int on, int leftWeightPercent, int rightWeightPercent) override;
  void QueryOutputLevels(int* left, int* right) override;
  int StartVolumeFade(int startFormat, const PlayPosition* start, int startLeft, int startRight,
                      int endFormat, const PlayPosition* end, int endLeft, int endRight) override;
  int SwitchEqualizer(int on) override;
  int DefineEqualizerBands(const int* bands, int count) override;
  int QueryEqualizerBands(int* bands, int count) override;
  int SetEqualizerLevels(int preamp, const int* levels, int count) override;
  int QueryEqualizerLevels(int* preamp, int* levels, int count) override;
  int SetEqualizerPreamp(int gain) override;
  int QueryEqualizerPreamp() override;
  int SetEqualizerBandLevel(int band, int gain) override;
  int QueryEqualizerBandLevel(int band) override;
  int ReadStreamTags(int tagKind, StreamTags* record) override;
  int ReadStreamTagsWide(int tagKind, StreamTags* record) override;
  int ReadFileTags(const char* fileName, int format, int tagKind, StreamTags* record) override;
  int ReadFileTagsWide(const char16_t* fileName, int format, int tagKind,
                       StreamTags* record) override;
  int SwitchEcho(int on) override;
  int SetEchoSettings(const EchoTap* taps, int count) override;
  int QueryEchoSettings(EchoTap* taps, int count) override;
  int SetEventCallback(EngineEventCallback callback, uint32_t messageMask, void* user) override;
  int ChangeRate(int percent) override;
  int QueryRate() override;
  int ChangePitch(int percent) override;
  int QueryPitch() override;
  int ChangeTempo(int percent) override;
  int QueryTempo() override;
  int SetCenterCut(int on, int mode, int parameter) override;
  void ReleaseEngine() override;
  int MeasureBeatRate(int method) override;
  int MeasureFileBeatRate(const char* fileName, int format, int method) override;
  int MeasureFileBeatRateWide(const char16_t* fileName, int format, int method) override;
  int QuerySpectrumData(int fftPoints, int windowType, int* binCount, int* frequencies,
                        int* leftAmplitudes, int* rightAmplitudes, int* leftPhases,
                        int* rightPhases) override;
  int PaintSpectrumOnDC(RasterDC* dc, int x, int y, int width, int height) override;
  int PaintSpectrum(RasterWindow* window, int x, int y, int width, int height) override;
  int SetSpectrumOption(int option, int value) override;
  int QuerySpectrumOption(int option) override;
  int ReadStreamTagsFull(FullTags* record, int pictureFlags) override;
  int ReadStreamTagsFullWide(FullTags* record, int pictureFlags) override;
  int ReadFileTagsFull(const char* fileName, int format, FullTags* record,
                       int pictureFlags) override;
  int ReadFileTagsFullWide(const char16_t* fileName, int format, FullTags* record,
                           int pictureFlags) override;
  int PaintPictureOnDC(RasterDC* dc, int x, int y, int width, int height,
                       const void* bitmap) override;
  int PaintPicture(RasterWindow* window, int x, int y, int width, int height,
                   const void* bitmap) override;
  int CountInputDevices() override;
  int DescribeInputDevice(int index, DeviceDescription* record) override;
  int DescribeInputDeviceWide(int index, DeviceDescription* record) override;
  int SelectInputDevice(int index) override;
  int SetOutputFile(const char* fileName, int encoderFormat, int alsoPlay) override;
  int SetOutputFileWide(const char16_t* fileName, int encoderFormat, int alsoPlay) override;
  int SetReplayGainMode(int mode) override;
  int QueryReplayGainMode() override;
  int SetReplayGainPreamp(int hundredthsDb) override;
  int QueryReplayGainPreamp() override;
  int SetUntaggedGain(int hundredthsDb) override;
  int QueryUntaggedGain() override;

  // --- Not part of VOdor ---
  // Replaces the device system (SDL by default; the tests drive a device of their own by
  // hand). Stops playback first; a null backend is ignored.
  void SetWaveOutBackend(std::unique_ptr<WaveOutBackend> backend);
  // The text of the failure that ended the last playback early; empty otherwise.
  std::string LastPlaybackFailure();

  // The spectrum's sample tap: count 4-byte stereo frames (left, right int16) starting
  // half way into the buffer being heard and going on in ring order; zero frames where
  // the buffers hold less. Any thread; takes outputLock (the copy never tears a frame
  // being refilled).
  void CopyPlayingSamples(uint32_t* destination, uint32_t count);

 private:
  friend struct EngineProbe;
  DEv3u();
  ~DEv3u();  // only ReleaseEngine destroys the object
  DEv3u(const DEv3u&) = delete;
  DEv3u& operator=(const DEv3u&) = delete;

  // --- errors (DEv3uLifecycle.cpp) ---
  struct ErrorSlot {
    std::atomic<std::thread::id> owner;  // claimed without a lock (see MyErrorSlot)
    char16_t wide[129];
    char ansi[129];
  };
  ErrorSlot* MyErrorSlot();
  void SetErrorCode(uint32_t index);
  void SetErrorText(const char16_t* text);
  void SetDecoderError(WAudioDecoder* from);
  // Playback thread, under decodeLock: keeps the text of the decode that failed.
  void KeepDecodeFailure();
  // Copies text into decodeFailureText, cut to its size; decodeFailureLock held.
  void StoreDecodeFailure(const char16_t* text);
  // A new run or stream: no failure of the last one is reported.
  void ForgetDecodeFailure();
  // The UTF-16 form of a caller's file name for the wide operation the narrow one calls;
  // false with error 6 (null) or 1 (no memory) set.
  bool WidenName(const char* name, std::u16string* wide);

  // --- opening (DEv3uOpen.cpp) ---
  int SelectDecoder(int format);
  bool OpenMappedFile(const char16_t* name);
  void CloseMappedFile();
  int PrepareStream(int bufferMs);
  // The open's check that an attached decoder gives audio (StreamProbe); false with the
  // error set and the decoder detached.
  bool AcceptsAudio(WAudioDecoder* attached, const MappedFile& file, BlockQueue& queue);
  int DecoderParam(int format, int which) const;

  // --- playback (DEv3uPlayback.cpp) ---
  void PlaybackThread();
  // The thread's steps. BeginRun opens the device and resets the ring (false: no device,
  // the start fails). FillAndPump decodes into the chain and the ring until the stream
  // ends (ended, with the seek generation of its last block), a stop, or a failure
  // (1 decoder, 2 device). FinishRun closes the device, rewinds and reports.
  struct RunResult {
    bool ended = false;
    uint32_t endGeneration = 0;
    uint32_t failure = 0;
  };
  bool BeginRun();
  RunResult FillAndPump();
  void FinishRun(uint32_t failure);
  // One decode under decodeLock, the switch to a queued stream and the range included;
  // kDecodeStopped when the run was stopped before it.
  static constexpr int kDecodeStopped = -100;
  int DecodeNext(uint32_t* generation, bool* lastBlock);
  // Joins the playback thread if it ends within timeoutMs; false (still joinable) when
  // it is stuck, say in a sound system that does not return.
  bool JoinPlaybackThread(uint32_t timeoutMs);
  uint32_t PositionToSamples(int positionFormat, const PlayPosition* position, bool* ok) const;

  // --- output (DEv3uOutput.cpp) ---
  static void WaveOutCallback(WaveOutDevice* device, WaveOutMessage message, void* instance,
                              WaveHeader* header);
  // 0 = continue decoding, 1 = everything played out (final only), 2 = failure.
  int PumpOutput(bool final, uint32_t generation);
  bool OpenDevice();
  void DrainDevice();
  void CloseDevice();
  // After the device was lost under a running playback: opens one anew (for a bounded
  // time) and restarts the decode at the position heard. False: none came back.
  bool RecoverLostDevice();
  void ApplyChannelMix(uint8_t* samples, uint32_t bytes) const;
  bool EnumerateOutputDevices();

  // --- the chain, built in this order and linked
  //     input -> replayGain -> tempoPitch -> equalizer -> centerCut -> echo -> output ---
  BlockQueue inputQueue{false};  // reference mode: the mapped file is its one block
  MappedFile inputFile;
  WEqProcessor equalizer;
  WEchoProcessor echo;
  WOutputProcessor output;
  WInputProcessor input;
  WSoundTouchProcessor tempoPitch;
  WCenterCutProcessor centerCut;
  WGainProcessor replayGain;

  // --- stream and decoder ---
  std::atomic<int32_t> streamOpen{0};
  int32_t decoderFormat = 1;
  int32_t decoderParams[4] = {0, 0, 0, 0};
  int32_t decoderOption1 = 0, decoderOption2 = 0;  // settings 2 and 3
  std::unique_ptr<WAudioDecoder> decoder;
  StreamFormat* streamInfo = nullptr;
  std::atomic<uint32_t> streamRate{0};
  std::string descriptionAnsi;      // copies handed out by QueryStreamProperties
  std::u16string descriptionWide;

  // --- settings ---
  int32_t bufferMilliseconds = 500;
  int32_t pcmRate = 44100, pcmChannels = 2, pcmBits = 16, pcmFlag = 0;
  int32_t waveInMilliseconds = 1000;

  // --- playback state ---
  std::atomic<int32_t> playing{0};
  std::atomic<int32_t> paused{0};
  std::atomic<int32_t> decodeRunning{0};
  std::atomic<int32_t> outputRunning{0};
  std::atomic<int32_t> clearRequest{0};
  std::atomic<int32_t> startSucceeded{1};
  std::atomic<uint32_t> position{0};
  std::atomic<uint32_t> seekGeneration{0};  // bumped by each seek, under decodeLock
  std::atomic<int32_t> heardStreamIndex{0};
  int32_t decodeStreamIndex = 0;
  std::thread thread;
  Event threadStartedEvent{false, false};
  Event threadEndedEvent{true, true};  // set as the playback thread's last act
  // 1 while the playback thread is inside the device's open or close, holding
  // outputLock for as long as the sound system takes: control calls then leave the
  // device alone instead of waiting on that lock.
  std::atomic<int32_t> deviceBusy{0};
  bool threadStuck = false;  // a wait for the thread ran out (controlLock)
  Event wakeEvent{true, false};
  DecodeRequest decodeRequest{};
  std::unique_ptr<uint8_t[]> decodeBuffer;
  uint32_t framesPerBlock = 0;  // F: 50 ms of frames

  // --- sound output (guarded by outputLock unless atomic) ---
  struct OutputBuffer {
    BufferTrailer trailer{};
    WaveHeader header;
  };
  std::unique_ptr<OutputBuffer[]> buffers;
  std::unique_ptr<uint8_t[]> bufferSamples;  // N x C bytes, buffer i at i x C
  std::atomic<uint32_t> bufferCount{0};      // N
  uint32_t bufferBytes = 0;                  // C = 4 x F
  Event bufferDoneEvent{false, false};
  int32_t soundDevice = 1;
  WaveFormat waveFormat{};
  std::unique_ptr<WaveOutBackend> waveOut;
  std::unique_ptr<WaveOutDevice> device;
  std::atomic<uint32_t> playingBuffer{0};
  // 1 when the last playback ended because the device was lost; 0 again at the
  // next device open. QueryStatus then reports "Wave output error.".
  std::atomic<int32_t> outputFailed{0};
  // The decoder's text when the last playback ended because its decoding failed (a
  // change of format part way, data it cannot read), empty otherwise; cleared when the
  // next playback starts and when the stream closes. QueryStatus then reports it, as it
  // reports a lost device.
  std::mutex decodeFailureLock;
  std::array<char16_t, 128> decodeFailureText{};  // guarded by decodeFailureLock
  uint32_t currentBuffer = 0;
  uint32_t fill = 0;
  uint32_t lastEndPosition = 0;
  int32_t outputDeviceIndex = -1;
  std::vector<WaveOutCaps> outputDevices;
  std::u16string deviceNameWide;
  int32_t deviceVolumeLeft = 0, deviceVolumeRight = 0;
  int32_t softwareVolume[2] = {100, 100};
  double softwareGain[2] = {1.0, 1.0};
  std::atomic<int32_t> channelMixOn{0};
  int32_t mixWeight[2] = {100, 100};

  // --- locks ---
  CriticalSection controlLock;
  CriticalSection streamLock;
  CriticalSection decodeLock;
  CriticalSection outputLock;

  // --- last error, one text per calling thread ---
  static constexpr size_t kErrorSlots = 16;
  std::mutex errorSlotLock;  // only to recycle a slot when all are claimed
  std::array<ErrorSlot, kErrorSlots> errorSlots{};
  size_t nextRecycledSlot = 0;

  // ===== extras (DEv3uQueue.cpp, DEv3uEvents.cpp, DEv3uRange.cpp, DEv3uMemory.cpp) =====
  // A file opened by QueueFile: its mapping, its one-block queue and its own decoder.
  struct QueuedStream {
    MappedFile file;
    BlockQueue queue{false};
    std::unique_ptr<WAudioDecoder> decoder;
    int32_t format = 0;
    int32_t params[4] = {0, 0, 0, 0};
    StreamGainValues gain;  // its ReplayGain values, read when it was queued
  };
  // Playback thread, under decodeLock, at the end of the current stream: makes the
  // first queued stream current. False when none is queued.
  bool SwitchToQueuedStream();
  void FreeQueuedStreams();  // under decodeLock
  bool CurrentFileDamaged() const;
  // Playback thread: posts a switch event for each stream index newly heard.
  void ReportHeardStreams();
  std::deque<std::unique_ptr<QueuedStream>> nextStreams;  // decodeLock
  std::unique_ptr<QueuedStream> currentQueued;  // the current stream when it came queued
  std::atomic<int32_t> queuedCount{0};
  StreamFormat previousInfo{};      // the stream before the last switch (decodeLock)
  std::string previousDescription;
  int32_t reportedStreamIndex = 0;  // playback thread

  // Events: posted from any thread, delivered on eventThread only.
  struct EventNote {
    uint32_t message, param1, param2;
  };
  void PostEvent(uint32_t message, uint32_t param1, uint32_t param2);
  void StopEventThread();
  void EventThread();
  std::mutex eventLock;  // taken alone, never while calling out
  std::condition_variable eventWake;
  std::deque<EventNote> events;
  std::thread eventThread;
  std::atomic<std::thread::id> eventThreadId{};
  EngineEventCallback eventCallback = nullptr;
  uint32_t eventMask = 0;
  void* eventUser = nullptr;
  bool eventStop = false;
  std::atomic<int32_t> runActive{0};  // a run that has not been reported ended or stopped

  // Range play (decodeLock; the atomics for QueryStatus).
  std::atomic<int32_t> rangeOn{0};
  std::atomic<int32_t> loopsRemaining{0};
  uint32_t rangeStart = 0, rangeEnd = 0;
  int32_t rangeContinue = 0;
  // Playback thread, under decodeLock, after a decode: trims the block at the range's
  // end and rewinds for the next repetition. True when the run is to end after it.
  bool ApplyRange(int* result);
  // Backward play.
  std::atomic<int32_t> reverse{0};
  bool SeekToEndForBackward();  // under decodeLock
  // Volume fade (outputLock).
  std::atomic<int32_t> fading{0};
  uint32_t fadeStart = 0, fadeEnd = 0;
  double fadeFrom[2] = {100, 100}, fadeTo[2] = {100, 100}, fadeBefore[2] = {100, 100};
  // Software volume (or the fade) on frames pulled from the chain; first is the
  // position of the first frame, backward when positions count down (outputLock).
  void ApplyVolumeChunk(uint8_t* samples, uint32_t frames, uint32_t first, bool backward);
  // Memory streams.
  std::atomic<int32_t> memoryStream{0};  // 1 memory, 2 growing memory
  std::atomic<int32_t> inputEnd{0};      // the feeder marked the end
  // ===== end of extras =====

  // ===== tags (engine/DEv3uTags.cpp) =====
  // Results of the last tag operation, guarded by tagLock, which is taken alone or
  // before streamLock, never while an engine lock is held. tagDecoder, the second
  // decoder of the tag operations and of beat detection, is used under streamLock.
  struct TagResults;
  struct TagResultsDeleter {
    void operator()(TagResults* results) const;
  };
  int ReadTagsOfStream(int kind, bool wide, StreamTags* texts, FullTags* full, int pictureFlags);
  int ReadTagsOfFile(const char16_t* fileName, int format, int kind, bool wide,
                     StreamTags* texts, FullTags* full, int pictureFlags);
  int PublishTags(int found, bool wide, StreamTags* texts, FullTags* full, int pictureFlags);
  std::mutex tagLock;
  std::unique_ptr<TagResults, TagResultsDeleter> tagResults;
  std::unique_ptr<WAudioDecoder> tagDecoder;
  int32_t tagDecoderFormat = 0;
  // ===== end of tags =====

  // ===== spectrum (engine/DEv3uSpectrum.cpp) =====
  struct SpectrumGraphDeleter {
    void operator()(WSpectrumGraph* graph) const;
  };
  struct SpectrumAnalyzerDeleter {
    void operator()(WSpectrumAnalyzer* analyzer) const;
  };
  std::unique_ptr<WSpectrumGraph, SpectrumGraphDeleter> spectrumGraph;
  std::unique_ptr<WSpectrumAnalyzer, SpectrumAnalyzerDeleter> spectrumAnalyzer;
  std::unique_ptr<int32_t[]> spectrumBuffer;  // QuerySpectrumData's samples
  int32_t spectrumPoints = 0;                 // FFT size QuerySpectrumData prepared
  int32_t spectrumWindow = 0;                 // window QuerySpectrumData uses
  int32_t fftSize = 512;                      // the graph's N (SetSpectrumOption 1)
  // ===== end of spectrum =====

  // ===== output file (engine/DEv3uOutputFile.cpp) =====
  // pendingOutputFile: made by SetOutputFile, waits for the next start; owner thread,
  // under controlLock. activeOutputFile: taken over by StartPlayback before the playback
  // thread exists and finished only after it was joined, so the thread reads the pointer
  // without a lock (it pushes under outputLock). outputFileError: the failure of a file
  // finished without a caller to tell (controlLock), reported by the next stop or close.
  bool BeginOutputFile();                                        // StartPlayback
  bool FeedOutputFile(const uint8_t* samples, uint32_t bytes);  // PumpOutput, outputLock held
  void EndOutputFile();                                          // the playback thread's end
  void CompleteOutputFile();                                     // StopPlayback, after the join
  void CloseOutputFile();                                        // CloseStream
  std::unique_ptr<OutputFileSession> pendingOutputFile;
  std::unique_ptr<OutputFileSession> activeOutputFile;
  std::u16string outputFileError;
  // ===== end of output file =====

  // ===== sound-card input (engine/DEv3uWaveIn.cpp) =====
  // The device list and choice (controlLock) and the parameters of the last "wavein://"
  // name, handed to WWaveIn's Setup (DecoderParam).
  void ReadWaveInParameters(const char16_t* parameters);
  bool EnumerateInputDevices();
  std::unique_ptr<WaveInBackend> waveIn;
  std::vector<WaveInCaps> inputDevices;
  std::u16string inputNameWide;
  int32_t inputDeviceIndex = -1;
  int32_t waveInRate = 44100;
  int32_t waveInFrames = 0;  // 0: endless
  // ===== end of sound-card input =====

  // ===== level matching (engine/DEv3uGain.cpp) =====
  // The ReplayGain values of a mapped file (none for an empty mapping); owner thread.
  static StreamGainValues GainOfMapping(const MappedFile& file);
  // ===== end of level matching =====

  // ===== effects (engine/DEv3uEffects.cpp) =====
  // The effect settings live in the stages themselves (their own locks). Beat detection
  // reads the open stream's file with tagDecoder (see tags), under streamLock.
  // ===== end of effects =====
};

}  // namespace lyra
