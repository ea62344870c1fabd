/*
 * Opens a file on a decoder without an engine. The extension suggests a format, the content may
 * correct it, and the second Open then creates the decoder, maps the file into the queue, attaches
 * it and checks the stream plan. The first step that fails ends the open and returns its error
 * text; an empty string means success.
 */
#include "tools/DirectSource.h"

#include <algorithm>
#include <cctype>

#include "engine/EngineErrorTable.h"
#include "engine/VOdor.h"
#include "platform/Text.h"

namespace lyra::cli {

int FormatFromExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return 0;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "mp3" || ext == "mp2" || ext == "mp1") return kFormatMpeg;
  if (ext == "aac" || ext == "adts") return kFormatAac;
  if (ext == "opus") return kFormatOpus;
  if (ext == "ogg") return kFormatOgg;
  if (ext == "wav") return kFormatWave;
  if (ext == "flac") return kFormatFlac;
  if (ext == "oga") return kFormatOggFlac;
  if (ext == "ac3") return kFormatAc3;
  return 0;
}

std::string DirectSource::Open(const std::string& path) {
  int chosen = FormatFromExtension(path);
  MappedFile probe;
  // If the file can't be mapped here, the extension's choice stands, and the second Open meets the
  // same file again and reports the error.
  if (probe.Open(path)) chosen = ChooseFormat(chosen, probe.Data(), probe.Size());
  return Open(path, chosen);
}

std::string DirectSource::Open(const std::string& path, int formatCode) {
  format = formatCode;
  if (format == 0) return "Unknown file format.";
  decoder = CreateDecoder(format);
  if (!decoder) return "Unknown file format.";
  if (!decoder->Setup(format == kFormatOggFlac ? 1 : 0, 0, 0, 0)) return Utf16ToUtf8(*decoder->ErrorText());
  // The engine's own steps and limits, so decode and spectrum refuse what info does.
  if (!MapIntoQueue(path, file, queue)) return Utf16ToUtf8(EngineErrorText(kErrFileOpen));
  if (!decoder->AttachSource(&queue, 0, 0, 0)) return Utf16ToUtf8(*decoder->ErrorText());
  const StreamFormat* info = decoder->QueryFormat();
  // A decoder that gives no format counts as rate 0, so PlanStream decides on that case too and
  // info is never read through null.
  if (const uint32_t refused = PlanStream(info ? info->sampleRate : 0, kEngineBufferMs, &plan))
    return Utf16ToUtf8(EngineErrorText(refused));
  decoder->SeekSample(0);
  file.DropResidentPages();  // as the engine does after an open
  return {};
}

}  // namespace lyra::cli
