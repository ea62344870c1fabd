// Opening a stream: format detection, the choice and reuse of the decoder, the mapping
// of the file, the per-stream resources (PrepareStream) and their release (CloseStream).
#include <cstring>
#include <new>

#include "decoders/DecoderFactory.h"
#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "engine/Formats.h"
#include "engine/StreamOpen.h"
#include "engine/StreamProbe.h"
#include "platform/Text.h"

namespace lyra {

namespace {

// Checked in this order; the first match wins. The content decides only where the
// name's decoder refuses the file (ChooseFormat).
constexpr PlayableExtension kExtensions[] = {
    {"mp3", kFormatMpeg, "audio/mpeg;audio/mp3"},
    {"mp2", kFormatMpeg, "audio/mp2;audio/x-mp2"},
    {"mp1", kFormatMpeg, "audio/mpeg"},
    {"aac", kFormatAac, "audio/aac;audio/x-aac"},
    {"adts", kFormatAac, "audio/aac"},
    {"ogg", kFormatOgg, "audio/ogg;audio/x-vorbis+ogg"},
    {"wav", kFormatWave, "audio/x-wav;audio/wav"},
    {"flac", kFormatFlac, "audio/flac;audio/x-flac"},
    {"oga", kFormatOggFlac, "audio/x-flac+ogg"},
    {"ac3", kFormatAc3, "audio/ac3"},
    {"opus", kFormatOpus, "audio/x-opus+ogg;audio/opus"},
    // The on-demand module's formats.
    {"m4a", kFormatMp4, "audio/mp4;audio/x-m4a"},
    {"m4b", kFormatMp4, "audio/x-m4b"},
    {"mp4", kFormatMp4, "audio/mp4"},
    {"wv", kFormatGeneral, "audio/x-wavpack"},
    {"aif", kFormatGeneral, "audio/x-aiff;audio/aiff"},
    {"aiff", kFormatGeneral, "audio/x-aiff;audio/aiff"},
    {"aifc", kFormatGeneral, "audio/x-aifc"},
    {"caf", kFormatGeneral, "audio/x-caf"},
    {"ape", kFormatGeneral, "audio/x-ape"},
    {"tta", kFormatGeneral, "audio/x-tta"},
    {"wma", kFormatGeneral, "audio/x-ms-wma"},
    {"mpc", kFormatGeneral, "audio/x-musepack"},
    {"dsf", kFormatGeneral, "audio/x-dsf"},
    {"dff", kFormatGeneral, "audio/x-dff"},
};

bool EqualsIgnoringCase(const char16_t* text, const char* ascii) {
  for (; *ascii; ++text, ++ascii) {
    char16_t c = *text;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<unsigned char>(*ascii)) return false;
  }
  return *text == 0;
}

int FormatFromExtension(const char16_t* name) {
  const char16_t* dot = nullptr;
  for (const char16_t* p = name; *p; ++p)
    if (*p == u'.') dot = p;
  if (!dot) return 0;
  for (const PlayableExtension& e : kExtensions)
    if (EqualsIgnoringCase(dot + 1, e.extension)) return e.format;
  return 0;
}


}  // namespace

std::span<const PlayableExtension> PlayableExtensions() { return kExtensions; }

// --- detection ----------------------------------------------------------------------

int DEv3u::IdentifyFormat(const char* fileName) {
  SetErrorCode(kErrNone);
  if (!fileName) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  std::u16string wide;
  if (!ToWide(fileName, &wide)) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  return IdentifyFormatWide(wide.c_str());
}

int DEv3u::IdentifyFormatWide(const char16_t* fileName) {
  SetErrorCode(kErrNone);
  if (!fileName) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  static constexpr char16_t kWaveIn[] = u"wavein://";
  size_t same = 0;
  while (same < 9 && fileName[same] == kWaveIn[same]) ++same;
  if (same == 9) return kFormatWaveIn;  // the sound-card input; LoadFile reads its parameters
  const int byName = FormatFromExtension(fileName);
  std::string path;
  MappedFile file;
  if (!ToNarrow(fileName, &path) || !file.Open(path)) {
    if (byName) return byName;  // the open that follows reports the file
    SetErrorCode(kErrFileOpen);
    return 0;
  }
  if (const int format = ChooseFormat(byName, file.Data(), file.Size())) return format;
  SetErrorCode(kErrUnknownFormat);
  return 0;
}

// --- decoder ------------------------------------------------------------------------

int DEv3u::DecoderParam(int format, int which) const {
  switch (format) {
    case kFormatMpeg:
    case kFormatAc3: {
      const int p[4] = {decoderOption1, decoderOption2, 0, 0};
      return p[which];
    }
    case kFormatPcm: {
      const int p[4] = {pcmRate, pcmChannels, pcmBits, pcmFlag};
      return p[which];
    }
    case kFormatOggFlac: return which == 0 ? 1 : 0;
    case kFormatWaveIn: {
      const int p[4] = {inputDeviceIndex, waveInMilliseconds, waveInRate, waveInFrames};
      return p[which];
    }
    default: return 0;
  }
}

int DEv3u::SelectDecoder(int format) {
  StopPlayback();
  if (!CloseStream()) return 0;  // the decoder is still in use
  SetErrorCode(kErrNone);
  std::unique_ptr<WAudioDecoder> made = CreateDecoder(format);
  if (!made) {
    SetErrorCode(kErrDecoderCreation);
    return 0;  // the current decoder stays
  }
  decoder = std::move(made);
  int p[4];
  for (int i = 0; i < 4; ++i) p[i] = DecoderParam(format, i);
  if (!decoder->Setup(p[0], p[1], p[2], p[3])) {
    SetDecoderError(decoder.get());
    decoder.reset();
    // Nothing is current now: the next open of any format makes a decoder again
    // instead of failing with "No decoder selected." for the format last held.
    decoderFormat = 0;
    return 0;
  }
  decoderFormat = format;
  for (int i = 0; i < 4; ++i) decoderParams[i] = p[i];
  return 1;
}

// --- the mapped file ------------------------------------------------------------------

bool DEv3u::OpenMappedFile(const char16_t* name) {
  std::string path;
  return ToNarrow(name, &path) && MapIntoQueue(path, inputFile, inputQueue);
}

void DEv3u::CloseMappedFile() {
  inputQueue.SetMode(0);  // empties the queue before the view goes
  inputFile.Close();
}

// --- loading --------------------------------------------------------------------------

int DEv3u::LoadFile(const char* fileName, int format) {
  SetErrorCode(kErrNone);
  std::lock_guard<CriticalSection> control(controlLock);
  if (!fileName) {
    CloseStream();
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  std::u16string wide;
  if (!ToWide(fileName, &wide)) {
    CloseStream();
    SetErrorCode(kErrFileOpen);
    return 0;
  }
  return LoadFileWide(wide.c_str(), format);
}

int DEv3u::LoadFileWide(const char16_t* fileName, int format) {
  std::lock_guard<CriticalSection> control(controlLock);
  if (!CloseStream()) return 0;  // a playback thread stuck in the sound system
  if (!fileName) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  SetErrorCode(kErrNone);
  if (format == kFormatAuto || format == kFormatAutoZero) {
    format = IdentifyFormatWide(fileName);
    if (format == 0) return 0;
  }
  // The input's parameters are engine state: read here, under controlLock, and not by
  // IdentifyFormat, which is a query any thread may make.
  if (format == kFormatWaveIn) {
    static constexpr char16_t kWaveIn[] = u"wavein://";
    size_t same = 0;
    while (same < 9 && fileName[same] == kWaveIn[same]) ++same;
    ReadWaveInParameters(same == 9 ? fileName + 9 : u"");
  }

  // Reuse the decoder while the format, and the parameters it was set up with, stay.
  // (The raw PCM settings thus take effect at the next open, as settings 2 and 3 do.)
  bool reuse = decoder && format == decoderFormat && format != kFormatWaveIn;
  for (int i = 0; reuse && i < 4; ++i) reuse = decoderParams[i] == DecoderParam(format, i);
  if (!reuse) {
    if (!SelectDecoder(format)) {
      // Without the on-demand module its formats are as unknown as any other.
      SetErrorCode(ModuleFormat(format) ? kErrUnknownFormat : kErrDecoderCreation);
      return 0;
    }
  }
  if (!decoder) {
    SetErrorCode(kErrNoDecoder);
    return 0;
  }
  if (format != kFormatWaveIn && !OpenMappedFile(fileName)) {
    SetErrorCode(kErrFileOpen);
    return 0;
  }
  if (!decoder->AttachSource(&inputQueue, 0, 0, 0)) {
    CloseMappedFile();
    SetDecoderError(decoder.get());
    return 0;
  }
  // Cut short while the headers were read: what the decoder saw was partly zeros.
  if (inputFile.Damaged()) {
    decoder->DetachSource();
    CloseMappedFile();
    SetErrorCode(kErrFileOpen);
    return 0;
  }
  // A file that opens but holds no audio is refused like one that does not open.
  if (format != kFormatWaveIn) {
    if (!AcceptsAudio(decoder.get(), inputFile, inputQueue)) {
      CloseMappedFile();
      return 0;
    }
  }
  if (!PrepareStream(bufferMilliseconds)) {
    decoder->DetachSource();
    CloseMappedFile();
    return 0;
  }
  inputFile.DropResidentPages();  // a decoder that walked the whole file left it resident
  return 1;
}

bool DEv3u::AcceptsAudio(WAudioDecoder* attached, const MappedFile& file, BlockQueue& queue) {
  const ProbeResult probe = ProbeFirstFrames(attached, file, queue);
  if (probe == ProbeResult::kAudio && !file.Damaged()) return true;
  if (probe == ProbeResult::kAudio) SetErrorCode(kErrFileOpen);  // cut while it was read
  else SetErrorText(ProbeErrorText(probe, attached));
  attached->DetachSource();
  return false;
}

// --- per-stream resources -------------------------------------------------------------

int DEv3u::PrepareStream(int bufferMs) {
  std::lock_guard<CriticalSection> stream(streamLock);
  StreamFormat* info = decoder->QueryFormat();
  const uint32_t rate = info ? info->sampleRate : 0;
  if (!info) {
    SetErrorCode(kErrUnknown);
    return 0;
  }
  int toDevice = 1;
  if (bufferMs == 0) {
    bufferMs = 500;
    toDevice = 0;
  }
  if (bufferMs < 100) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  // The cap first: the chain's stages size their own buffers by the rate they are given.
  StreamGeometry plan;
  if (const uint32_t refused = PlanStream(rate, bufferMs, &plan)) {
    SetErrorCode(refused);
    return 0;
  }
  if (!input.Configure(1, rate, 2, 16)) {
    SetErrorCode(kErrUnknown);
    return 0;
  }
  const int32_t n = static_cast<int32_t>(plan.buffers);
  const uint64_t f = plan.framesPerBlock;
  const uint64_t c = plan.blockBytes;

  // Everything is made into locals first and taken over only when all of it exists.
  std::unique_ptr<uint8_t[]> decodeBytes(new (std::nothrow) uint8_t[c]);
  std::unique_ptr<OutputBuffer[]> ring(new (std::nothrow) OutputBuffer[static_cast<size_t>(n)]);
  std::unique_ptr<uint8_t[]> samples(new (std::nothrow) uint8_t[c * static_cast<size_t>(n)]());
  if (!decodeBytes || !ring || !samples) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    OutputBuffer& b = ring[i];
    b.trailer.index = static_cast<uint32_t>(i);
    b.header.data = samples.get() + c * static_cast<size_t>(i);
    b.header.bufferLength = 0;
    b.header.user = reinterpret_cast<uintptr_t>(&b.trailer);
    b.header.flags.store(0);
  }
  {
    std::lock_guard<CriticalSection> out(outputLock);
    buffers = std::move(ring);
    bufferSamples = std::move(samples);
    bufferCount.store(static_cast<uint32_t>(n));
    bufferBytes = static_cast<uint32_t>(c);
    soundDevice = toDevice;
    waveFormat = MakeStereo16Format(rate);
    currentBuffer = 0;
    fill = 0;
    lastEndPosition = 0;
  }
  decodeBuffer = std::move(decodeBytes);
  framesPerBlock = static_cast<uint32_t>(f);
  bufferDoneEvent.Reset();
  streamInfo = info;
  replayGain.BeginStream(0, GainOfMapping(inputFile));  // a memory stream maps nothing: untagged
  {
    std::lock_guard<CriticalSection> decode(decodeLock);
    decoder->SeekSample(0);
  }
  position.store(0);
  playingBuffer.store(0);
  decodeStreamIndex = 0;
  heardStreamIndex.store(0);
  paused.store(0);
  playing.store(0);
  streamRate.store(rate);
  streamOpen.store(1);
  return 1;
}

int DEv3u::CloseStream() {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (streamOpen.load()) {
    std::lock_guard<CriticalSection> stream(streamLock);
    // A thread that is still running (stuck in the sound system) keeps every resource
    // of the stream: nothing is freed under it.
    if (!StopPlayback() || !JoinPlaybackThread(0)) {
      SetErrorCode(kErrWaveOutput);
      return 0;
    }
    {
      std::lock_guard<CriticalSection> out(outputLock);
      buffers.reset();
      bufferSamples.reset();
      bufferCount.store(0);
      bufferBytes = 0;
      currentBuffer = 0;
      fill = 0;
    }
    {
      std::lock_guard<CriticalSection> decode(decodeLock);
      if (decoder && reverse.load()) decoder->SetBackward(0);
      if (decoder) decoder->DetachSource();
      streamInfo = nullptr;
      FreeQueuedStreams();
      if (currentQueued) {  // the decoder kept is the last queued stream's
        decoderFormat = currentQueued->format;
        for (int i = 0; i < 4; ++i) decoderParams[i] = currentQueued->params[i];
      }
      currentQueued.reset();
      reverse.store(0);
      rangeOn.store(0);
      loopsRemaining.store(0);
      memoryStream.store(0);
      inputEnd.store(0);
    }
    fading.store(0);
    decodeBuffer.reset();
    framesPerBlock = 0;
    position.store(0);
    decodeStreamIndex = 0;
    heardStreamIndex.store(0);
    streamRate.store(0);
    streamOpen.store(0);
  }
  CloseMappedFile();
  CloseOutputFile();  // finished, and forgotten with the stream
  ForgetDecodeFailure();
  return 1;
}

// --- properties -----------------------------------------------------------------------

namespace {

void FillLengths(const StreamFormat& info, StreamProperties* record) {
  record->sampleRate = info.sampleRate;
  record->channelCount = static_cast<int32_t>(info.channels);
  record->variableBitrate = static_cast<int32_t>(info.variableBitRate);
  record->bitrateKbps = info.bitRate / 1000;
  // 64-bit: at a low rate the length in milliseconds passes 32 bits; it saturates.
  const uint64_t msWide =
      info.sampleRate ? static_cast<uint64_t>(info.length) * 1000u / info.sampleRate : 0;
  const uint32_t ms = msWide > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(msWide);
  record->lengthSeconds =
      info.sampleRate ? static_cast<uint32_t>(static_cast<uint64_t>(info.length) / info.sampleRate) : 0;
  record->lengthMilliseconds = ms;
  record->lengthSamples = info.length;
  record->hours = ms / 3600000u;
  record->minutes = (ms % 3600000u) / 60000u;
  record->seconds = (ms % 60000u) / 1000u;
  record->milliseconds = ms % 1000u;
}

}  // namespace

void DEv3u::QueryStreamProperties(StreamProperties* record) {
  SetErrorCode(kErrNone);
  if (!record) return;
  std::memset(record, 0, sizeof(*record));
  record->description = "";
  descriptionAnsi.clear();
  descriptionAnsi.shrink_to_fit();
  if (!streamOpen.load()) return;
  // The decoder may update its record, and a switch to a queued stream replaces it.
  std::lock_guard<CriticalSection> decode(decodeLock);
  if (!streamInfo) return;
  // Until the seam of a queued stream is heard, the ending one is described.
  const bool previous = heardStreamIndex.load() < decodeStreamIndex;
  const StreamFormat info = previous ? previousInfo : *streamInfo;
  try {
    descriptionAnsi = previous ? previousDescription : (info.description ? info.description : "");
  } catch (...) {
    return;
  }
  FillLengths(info, record);
  record->description = descriptionAnsi.c_str();
}

void DEv3u::QueryStreamPropertiesWide(StreamProperties* record) {
  SetErrorCode(kErrNone);
  if (!record) return;
  std::memset(record, 0, sizeof(*record));
  record->descriptionWide = u"";
  descriptionWide.clear();
  descriptionWide.shrink_to_fit();
  if (!streamOpen.load()) return;
  std::lock_guard<CriticalSection> decode(decodeLock);
  if (!streamInfo) return;
  const bool previous = heardStreamIndex.load() < decodeStreamIndex;
  const StreamFormat info = previous ? previousInfo : *streamInfo;
  const char* text = previous ? previousDescription.c_str() : info.description;
  if (!ToWide(text ? text : "", &descriptionWide)) return;
  FillLengths(info, record);
  record->descriptionWide = descriptionWide.c_str();
}

}  // namespace lyra
