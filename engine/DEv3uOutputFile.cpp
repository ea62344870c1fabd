// SetOutputFile: what the engine plays, after the chain and the software volume, at the
// device's format (16-bit stereo at the stream's rate), also goes into a file through an
// encoder, or only into the file. See engine/VOdor.h ("Output files") for the rules.
#include <cstring>

#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"
#include "engine/StreamOpen.h"
#include "platform/Text.h"

namespace lyra {

namespace {

bool IsEncoderFormat(int format) {
  switch (format) {
    case kEncoderMp3:
    case kEncoderVorbis:
    case kEncoderWave:
    case kEncoderRaw:
    case kEncoderFlac:
    case kEncoderOggFlac:
    case kEncoderAac: return true;
    default: return false;
  }
}

// The playback thread looks for a stop this often while it waits for the file's end.
constexpr uint32_t kFinishSliceMs = 20;

}  // namespace

int DEv3u::SetOutputFile(const char* fileName, int encoderFormat, int alsoPlay) {
  std::u16string wide;
  if (!WidenName(fileName, &wide)) return 0;
  return SetOutputFileWide(wide.c_str(), encoderFormat, alsoPlay);
}

int DEv3u::SetOutputFileWide(const char16_t* fileName, int encoderFormat, int alsoPlay) {
  std::lock_guard<CriticalSection> control(controlLock);
  SetErrorCode(kErrNone);
  if (!fileName) {
    SetErrorCode(kErrInvalidParameters);
    return 0;
  }
  if (!streamOpen.load()) {
    SetErrorCode(kErrStreamClosed);
    return 0;
  }
  if (!IsEncoderFormat(encoderFormat)) {
    SetErrorCode(kErrUnsupportedEncoderFormat);
    return 0;
  }
  std::string path;
  if (!ToNarrow(fileName, &path)) {
    SetErrorCode(kErrMemory);
    return 0;
  }
  // An earlier file still waiting for a start is finished (empty) before anything is
  // created: the new name may be the same file.
  if (pendingOutputFile) {
    if (!pendingOutputFile->Finish()) outputFileError = Utf8ToUtf16(pendingOutputFile->ErrorText());
    pendingOutputFile.reset();
  }
  // Truncating the file that the running playback writes would break it.
  if (path.empty() || (activeOutputFile && activeOutputFile->Writes(path))) {
    SetErrorCode(kErrSaveFile);
    return 0;
  }
  // Nor is the stream's own file ever the output: creating it would empty what plays.
  if (inputFile.IsFile(path)) {
    SetErrorText(u"Output file is the input file.");
    return 0;
  }
  int error = kErrNone;
  pendingOutputFile = OutputFileSession::Create(path, encoderFormat, streamRate.load(), alsoPlay != 0, &error);
  if (!pendingOutputFile) {
    SetErrorCode(static_cast<uint32_t>(error));
    return 0;
  }
  return 1;
}

// --- the hooks of the playback road -------------------------------------------------

bool DEv3u::BeginOutputFile() {
  // A file whose playback ended by itself is complete already; it is not written on.
  if (activeOutputFile && activeOutputFile->InputEnded()) CompleteOutputFile();
  if (pendingOutputFile) {
    if (activeOutputFile) CompleteOutputFile();  // one whose start failed: it stays empty
    activeOutputFile = std::move(pendingOutputFile);
  }
  if (activeOutputFile && !activeOutputFile->Start()) {
    SetErrorCode(kErrThreadCreation);
    return false;
  }
  std::lock_guard<CriticalSection> out(outputLock);
  soundDevice = bufferMilliseconds != 0 && (!activeOutputFile || activeOutputFile->AlsoPlay()) ? 1 : 0;
  return true;
}

bool DEv3u::FeedOutputFile(const uint8_t* samples, uint32_t bytes) {
  OutputFileSession* file = activeOutputFile.get();
  if (!file) return true;
  // Without a device nothing can stutter: the playback waits for the encoder.
  if (file->Push(samples, bytes, soundDevice == 0, outputRunning)) return true;
  // The file failed. The sound plays on; a playback that only wrote the file ends.
  return soundDevice != 0;
}

void DEv3u::EndOutputFile() {
  OutputFileSession* file = activeOutputFile.get();
  if (!file) return;
  file->EndInput();
  // The file is complete before playing turns 0, unless a stop breaks in: StopPlayback
  // then waits for it after the join, without the bound that holds for this thread.
  while (decodeRunning.load() && !file->WaitFinished(kFinishSliceMs)) {
  }
}

void DEv3u::CompleteOutputFile() {
  if (activeOutputFile) {
    if (!activeOutputFile->Finish()) {
      try {
        outputFileError = Utf8ToUtf16(activeOutputFile->ErrorText());
      } catch (...) {
        outputFileError = u"Unknown error.";
      }
    }
    activeOutputFile.reset();
  }
  if (!outputFileError.empty()) {
    SetErrorText(outputFileError.c_str());
    outputFileError.clear();
  }
}

void DEv3u::CloseOutputFile() {
  CompleteOutputFile();
  if (pendingOutputFile) {
    // Never started: an empty but valid file.
    if (!pendingOutputFile->Finish()) {
      try {
        SetErrorText(Utf8ToUtf16(pendingOutputFile->ErrorText()).c_str());
      } catch (...) {
        SetErrorCode(kErrUnknown);
      }
    }
    pendingOutputFile.reset();
  }
}

}  // namespace lyra
