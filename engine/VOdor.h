#pragma once
// The playback engine's contract. One engine object plays one stream at a time from a
// file: create it with CreateEngine, LoadFile, StartPlayback, poll QueryStatus and
// QueryPosition, Stop/Pause/Resume, CloseStream, and finally ReleaseEngine.
//
// Conventions:
// - All integers are 32 bits. Operations that can fail return 1 for success and 0 for
//   failure and leave a text behind (LastErrorText / LastErrorTextWide). Nearly every
//   operation resets that text to "No error." first.
// - ANSI text is UTF-8 here; wide text is UTF-16. Each ANSI operation converts its text
//   and calls its wide twin.
// - Records are allocated by the caller and filled by the engine. Texts returned by
//   pointer stay owned by the engine until the same query is repeated, the stream is
//   closed or the engine is released.
// - No exceptions cross this interface.
//
// Threads: one thread owns the engine and may call everything; other threads may call
// StopPlayback, PausePlayback, ResumePlayback, QueryStatus and QueryPosition at any
// time. The state changing operations (load, close, start, stop, pause, resume, seek,
// settings, release) are serialised inside the engine; QueryStatus and QueryPosition
// read atomics and never block.
#include <cstdint>

#include "decoders/FormatCode.h"

namespace lyra {

class RasterDC;      // a device context with a selected image (platform/Raster.h)
class RasterWindow;  // hands out a device context for its client area (GetDC / ReleaseDC)

// Stream formats of LoadFile and IdentifyFormat: FormatCode (decoders/FormatCode.h; the
// decoder factory chooses by the same names). IdentifyFormat goes by the name's extension
// unless the content shows another format and the extension's decoder refuses the file;
// without an extension it goes by the content (ChooseFormat, engine/StreamOpen.h).

// Settings of ChangeEngineSetting / QueryEngineSetting.
enum EngineSetting : int32_t {
  kSettingBufferMilliseconds = 1,  // 500; 1..99 stored as 100; 0 = 500 ms without device
  kSettingCountFrames = 2,         // MPEG/AC-3 Setup p1; 0
  kSettingFrameIndex = 3,          // MPEG/AC-3 Setup p2; 0
  kSettingPcmRate = 4,             // 44100
  kSettingPcmChannels = 5,         // 2
  kSettingPcmBits = 6,             // 16
  kSettingPcmBigEndian = 7,        // 0
  kSettingWaveInMilliseconds = 8,  // 1000
};

// Options of SetSpectrumOption / QuerySpectrumOption (default in brackets; a flag is on
// when nonzero).
enum SpectrumOption : int32_t {
  kSpectrumFftSize = 1,          // FFT size N, a power of two of at least 2 (512)
  kSpectrumGraphType = 2,        // a SpectrumGraphType (kGraphLinesLeftFront)
  kSpectrumWindow = 3,           // analysis window id 0..14, others rectangular (12)
  kSpectrumLinearFrequency = 4,  // flag: linear frequency axis, else logarithmic (off)
  kSpectrumMinorGrid = 5,        // flag: minor grid lines (off)
  kSpectrumTransparency = 6,     // filled areas' transparency, percent 0..100 (25)
  kSpectrumFrequencyScale = 7,   // flag: frequency ticks and labels (on)
  kSpectrumDecibelScale = 8,     // flag: decibel ticks and labels (on)
  kSpectrumFrequencyGrid = 9,    // flag: frequency grid lines (on)
  kSpectrumDecibelGrid = 10,     // flag: decibel grid lines (on)
  kSpectrumPictureFlag = 11,     // flag: background picture (off)
  kSpectrumPicture = 12,         // background picture; 0 selects the built-in one
  kSpectrumColourFirst = 13,     // colour slots 0..15 are ids 13..28, values 0x00BBGGRR
  kSpectrumColourLast = 28,
};

// Values of kSpectrumGraphType; 7 and above draw as kGraphLinesLeftFront.
enum SpectrumGraphType : int32_t {
  kGraphLinesLeftFront = 0,
  kGraphLinesRightFront = 1,
  kGraphAreasLeftFront = 2,
  kGraphAreasRightFront = 3,
  kGraphBarsLeftFront = 4,
  kGraphBarsRightFront = 5,
  kGraphSpectrogram = 6,
};

// Indexes of the engine's error table (engine/EngineErrorTable.h holds the texts).
enum EngineError : int32_t {
  kErrNone = 0,                 // "No error."
  kErrMemory = 1,               // "Memory allocation fail."
  kErrNoDecoder = 2,            // "No decoder selected."
  kErrFileOpen = 3,             // "File open error."
  kErrStreamClosed = 4,         // "Stream is closed."
  kErrThreadCreation = 5,       // "Thread creation fail."
  kErrInvalidParameters = 6,    // "Invalid function parameters."
  kErrWaveOutput = 7,           // "Wave output error."
  kErrManagedStream = 8,        // "This function is not supported on managed stream."
  kErrOnlyManagedStream = 9,    // "This function is supported only on managed stream."
  kErrNoWaveOutDevice = 10,     // "No wave out device present."
  kErrDecoderCreation = 11,     // "Decoder creation fail."
  kErrEventCreation = 12,       // "Event creation fail."
  kErrUnknownFormat = 13,       // "Unknown file format."
  kErrNotSeekable = 14,         // "Stream is not seekable."
  kErrBeatDetection = 15,       // "Fail to detect beat value."
  kErrDecoderInit = 16,         // "Fail to initialize decoder."
  kErrSampleRateMismatch = 17,  // "Sample rate is not matching."
  kErrDecoderInitialization = 18,  // "Decoder initialization fail."
  kErrUnsupportedPf = 19,       // "Unsupported format in PF (patent free) version."
  kErrUnsupportedImage = 20,    // "Unsupported image format"
  kErrUnsupportedWaveIn = 21,   // "Unsupported on sfWaveIn format"
  kErrUnsupportedEncoderFormat = 22,  // "Unsupported encoder format."
  kErrSaveFile = 23,            // "Can't open save file."
  kErrEncoderCreation = 24,     // "Encoder creation fail."
  kErrUnsupportedEncoder = 25,  // "Unsupported encoder."
  kErrNoId3Tag = 26,            // "Can't find ID3 tag"
  kErrUnknown = 27,             // "Unknown error."; also any index above 27
};

// Position formats of a PlayPosition given as input (MovePosition and the range/fade
// operations).
enum PositionFormat : int32_t {
  kPosMilliseconds = 1,  // field milliseconds
  kPosSeconds = 2,       // field seconds
  kPosHms = 4,           // fields hours, minutes, hmsSeconds, hmsMilliseconds
  kPosSamples = 8,       // field samples
};

// Modes of MovePosition.
enum MoveMode : int32_t {
  kMoveFromStart = 1,
  kMoveFromEnd = 2,     // back from the end
  kMoveForward = 4,     // forward from the current position
  kMoveBackward = 8,    // backward from the current position
};

// Filled by QueryStreamProperties (description: UTF-8) and QueryStreamPropertiesWide
// (descriptionWide: UTF-16); the text is the engine's, empty when no stream is open.
struct StreamProperties {
  uint32_t sampleRate;
  int32_t channelCount;
  int32_t variableBitrate;
  uint32_t bitrateKbps;         // bit/s / 1000, truncated
  uint32_t lengthSeconds;
  uint32_t lengthMilliseconds;
  uint32_t lengthSamples;       // sample frames
  uint32_t hours;
  uint32_t minutes;
  uint32_t seconds;
  uint32_t milliseconds;
  union {
    const char* description;
    const char16_t* descriptionWide;
  };
};

// Filled by QueryStatus; all 0 when no stream is open.
struct PlaybackStatus {
  int32_t playing;  // 1 while playback runs and is not paused
  int32_t paused;   // 1 while paused
  int32_t echoEnabled;
  int32_t equalizerEnabled;
  int32_t centerCutModeZero;
  int32_t centerCutModeOther;
  int32_t channelMixEnabled;
  int32_t fading;
  int32_t loopsRemaining;
  int32_t reverse;
  int32_t streamIndex;    // stream now heard within a run of queued streams
  int32_t queuedStreams;  // streams waiting in the queue of following streams
  // The level-matching gain of the stream being heard (streamIndex), in hundredths of dB,
  // and what it came from (a ReplayGainBasis); both 0 while the mode is off.
  int32_t replayGainHundredthsDb;
  int32_t replayGainBasis;
};

// Filled by QueryPosition; all 0 when no stream is open.
struct PlayPosition {
  uint32_t seconds;       // total milliseconds / 1000
  uint32_t milliseconds;  // total milliseconds
  uint32_t samples;       // sample frames
  uint32_t hours;
  uint32_t minutes;
  uint32_t hmsSeconds;
  uint32_t hmsMilliseconds;
};

// DescribeOutputDevice / DescribeInputDevice. name is UTF-8 (ANSI operation) or UTF-16
// (wide operation) and owned by the engine.
struct DeviceDescription {
  int32_t manufacturerId;
  int32_t productId;
  uint32_t driverVersion;
  uint32_t formats;   // supported-format bits (unused here: 0)
  int32_t channels;
  uint32_t support;   // support flags (bit 0: volume, bit 1: separate left/right volume)
  union {
    const char* name;
    const char16_t* nameWide;
  };
};

// QueryMemoryStreamLoad: what a growing memory stream still holds unread.
struct MemoryStreamLoad {
  uint32_t blocks;  // blocks not yet used up
  uint32_t bytes;   // bytes still waiting in them
};

// Tag kinds of the tag operations: 0 ID3v1, 1 ID3v2, any other value the best tag the
// file has (ID3v2, then APE, then Vorbis comments, then WAVE INFO/DISP, then ID3v1).
enum TagKindCode : int32_t {
  kTagId3v1 = 0,
  kTagId3v2 = 1,
  kTagBest = 2,
};

// Tag texts of ReadStreamTags / ReadFileTags: UTF-8 (the ANSI calls) or UTF-16 (the
// wide calls), never null (empty where the tag has no such field). The texts are owned
// by the engine and stay valid until the next tag operation of the same engine, or
// ReleaseEngine. Year and track are the texts as stored ("2019", "3/12").
// No tag of the asked kind: error 26, record cleared. Tags are read with TagLib from
// the mapped file (the open stream's own mapping for the stream calls, after its format
// is confirmed by a header-only attach of the engine's tag decoder), so reading them
// never touches the playing decoder.
struct StreamTags {
  union { const char* title; const char16_t* titleWide; };
  union { const char* artist; const char16_t* artistWide; };
  union { const char* album; const char16_t* albumWide; };
  union { const char* year; const char16_t* yearWide; };
  union { const char* comment; const char16_t* commentWide; };
  union { const char* genre; const char16_t* genreWide; };
  union { const char* track; const char16_t* trackWide; };
};

// Picture flags of the full tag calls (bits): 1 hand out the picture's bytes, 2 decode
// it into a 32-bit raster bitmap for PaintPicture (implies 1). A picture is the first
// front cover, else the first picture, of ID3v2 APIC frames, FLAC PICTURE blocks or
// METADATA_BLOCK_PICTURE comments; pictures over 16 MiB are ignored. PNG, JPEG and
// uncompressed BMP decode; any other image (or a damaged one) fails the call with
// error 20 after the texts and bytes are filled.
enum PictureFlag : int32_t {
  kPictureBytes = 1,
  kPictureDecode = 2,
};

// Full tag record of ReadStreamTagsFull / ReadFileTagsFull (the best tag, kind 2).
// Owned and kept valid as StreamTags' texts are.
struct FullTags {
  StreamTags texts;
  const void* picture;  // picture bytes owned by the engine, or null
  uint32_t pictureBytes;
  int32_t pictureType;  // ID3v2/FLAC picture type (3 = front cover), -1 when none
  const char* pictureMime;  // as stored ("image/jpeg"), never null
  const void* bitmap;       // the decoded picture for PaintPicture, or null
  int32_t bitmapWidth, bitmapHeight;
  // ReplayGain in dB and linear peak; the gains are valid where their flag is 1.
  int32_t hasTrackGain, hasAlbumGain;
  float trackGain, trackPeak, albumGain, albumPeak;
};

// --- The effect stages (slots 39-47, 52-54, 56-62, 64-66) ---------------------------
// Every stage starts disabled, and a disabled stage hands audio on bit for bit; the
// settings below are kept by the engine across streams and may be changed at any time,
// also while playing (they apply from the next 50 ms block). Each stage guards its
// settings with a lock of its own, so the owner thread changing them never races the
// playback thread, and QueryStatus reads the stages' switches without waiting.
//
// Equalizer (SwitchEqualizer, DefineEqualizerBands .. QueryEqualizerBandLevel):
// - A band is given by its upper edge in Hz; it reaches down to the previous band's
//   upper edge, the first band an octave below its own. 1..kEqMaxBands edges, strictly
//   increasing, each kEqMinEdgeHz..kEqMaxEdgeHz. Each band is a peaking filter at the
//   geometric centre of its edges, gain exact at the centre; a band whose centre lies
//   at or above 0.49 x the stream's rate stays flat for that stream.
// - Default: 10 octave bands centred 31 Hz .. 16 kHz (upper edges 44, 88, 177, 354, 707,
//   1414, 2828, 5657, 11314, 22627 Hz), every gain 0 dB.
// - Gains and the preamp in whole dB, kEqMinGainDb..kEqMaxGainDb; a value out of range
//   fails with "Invalid function parameters." and changes nothing. 0 dB everywhere is
//   bit-exact pass-through. DefineEqualizerBands stops playback first and resets every
//   band gain to 0 dB (the preamp stays).
// - SetEqualizerLevels sets the preamp and the first `count` bands (count up to the band
//   count); the Query operations copy up to `count` values and return the band count.
//   QueryEqualizerBandLevel of a band that does not exist returns 0 with error 6.
inline constexpr int kEqMaxBands = 32;
inline constexpr int kEqDefaultBands = 10;
inline constexpr int kEqMinGainDb = -20;
inline constexpr int kEqMaxGainDb = 20;
inline constexpr int kEqMinEdgeHz = 10;
inline constexpr int kEqMaxEdgeHz = 96000;

// Echo (SwitchEcho, SetEchoSettings, QueryEchoSettings): up to kEchoMaxTaps taps. Each
// tap is a delay line of its own per channel: it adds level x (the input delayed by the
// delay) and feeds feedback x its own output back, so an impulse returns at d, 2d, 3d ...
// with level, level x feedback, level x feedback^2 ... The dry signal passes at unity.
// SetEchoSettings replaces every tap (count 0 removes them all: the stage then passes
// audio untouched); a tap out of range fails with error 6 and changes nothing.
// Default: one tap of 250 ms, level 50 %, feedback 30 %. The echo of the stream's last
// samples is cut at its end. The delay lines exist only while the stage is on (at most
// 64 MB); SwitchEcho(1) fails with "Memory allocation fail." when they cannot be had.
inline constexpr int kEchoMaxTaps = 8;
inline constexpr int kEchoMaxDelayMs = 2000;
inline constexpr int kEchoMaxFeedbackPercent = 90;

struct EchoTap {
  int32_t delayMilliseconds;  // 1..kEchoMaxDelayMs
  int32_t leftLevel;          // percent of the input, 0..100
  int32_t rightLevel;
  int32_t leftFeedback;       // percent fed back, 0..kEchoMaxFeedbackPercent
  int32_t rightFeedback;
};

// Tempo, pitch and rate (ChangeRate / ChangePitch / ChangeTempo and their queries), in
// percent of the original, kSpeedMinPercent..kSpeedMaxPercent (else error 6): rate
// changes speed and pitch together, tempo the speed only, pitch the pitch only; they
// combine. 100 / 100 / 100 (the default) is off: audio passes bit for bit. A change
// switches the stage on by itself. QueryPosition keeps counting the source stream's
// samples, whatever the speed.
inline constexpr int kSpeedMinPercent = 25;
inline constexpr int kSpeedMaxPercent = 400;

// Center cut (SetCenterCut(on, mode, parameter)): removes (mode 0) or keeps only (any
// other mode) what both channels have in common, the centre of the stereo image where a
// mix puts the voice, frequency by frequency with an overlap-add FFT; below 120 Hz the
// sound is left alone so the bass stays. parameter: the strength in percent, 0..100
// (else error 6); 100 removes a centred sound entirely. Enabled, it delays the audio by
// about 70 ms (3072 frames up to 48 kHz). QueryStatus reports it in centerCutModeZero /
// centerCutModeOther. Default: off, mode 0, strength 100.
inline constexpr int kCenterCutMaxStrength = 100;

// Beat detection: MeasureBeatRate(method) decodes up to the first kBeatSeconds of the
// open stream with a second decoder (the playback is not disturbed) and returns the
// beats per minute, rounded, or 0 with "Fail to detect beat value." (15) when none is
// found; "Stream is closed." (4) without a stream. `method` is reserved (any value
// measures the same way). MeasureFileBeatRate(Wide) always fails with error 15.
inline constexpr int kBeatSeconds = 30;

// --- The extras (slots 13-18, 23, 25, 37, 38, 55) ---------------------------------------
// Queued files (QueueFile / QueueFileWide): the file is opened, mapped and attached to a
// decoder of its own at once, so every error (file, format, the decoder's text) comes
// from the call; a sample rate other than the open stream's is refused with error 17
// (the device plays the whole run at one rate). Any number may be queued, also while
// playing; a growing memory stream takes none (error 8). At the end of a stream the
// playback thread switches to the next queued one between two decodes: the chain is not
// flushed at the seam, so the device gets the exact concatenation of the decodes (and
// enabled effects run straight across). From the buffer that holds the seam on,
// QueryPosition counts in the new stream and QueryStatus.streamIndex is its number
// (0 = the loaded file); QueryStreamProperties describes the stream being heard. A
// stream that has ended is freed at the switch, except the loaded file's mapping, which
// the tag and beat operations keep reading until CloseStream. Stop rewinds the stream
// now current; the streams already played are gone. CloseStream and LoadFile free every
// queued stream.
//
// Memory streams (OpenMemoryStream(copy, growing, address, size, format)): the format
// must be given (0 and 1000 give error 13). copy = 1: the engine copies each block;
// copy = 0: it keeps the caller's block, which must stay valid and unchanged while
// IsBlockStillQueued says 1. A stream that is not growing is one whole block, read in
// place like a file: seeking, backward, range play and queued files work as for files.
// A growing stream is read by its decoder as it is fed: WAVE and raw PCM frame by frame,
// AAC and AC-3 a whole frame at a time, FLAC (native and in Ogg) a frame once the queue
// holds the largest frame STREAMINFO allows (plus an Ogg page), Ogg Vorbis and Opus a
// block once it holds two of the largest pages (the libraries read through callbacks that must not
// find the queue empty before the end, so these formats start and resume with that much
// in hand). The bytes given at the open must hold the WAVE header, the first AAC/AC-3
// frame, all of FLAC's metadata (in Ogg with the pages libFLAC reads ahead: 32 KiB is
// ample), the three Vorbis header packets, Opus' header pages and first audio page (32 KiB
// is ample for opusenc's files) or MPEG audio's first frames (after an ID3v2
// tag; libmad reads a buffer of the decoder's own, refilled as it runs short, with the
// gapless trims of the information frame); raw PCM may start empty. The length is
// unknown (0) unless a WAVE header, STREAMINFO or an information frame's count gives it.
// A growing stream may start with no block (null, 0); FeedMemoryStream adds blocks and
// a null address marks the end (a block after the end: error 6; on any other stream:
// error 9). While the decoder waits for bytes the playback thread sleeps (no sound is
// submitted, so the device runs dry rather than playing filler), posts kEventNeedData
// and wakes at the next feed. Seeking, backward and range play are refused on a growing
// stream (MovePosition with the decoder's text, the others error 8); its bytes are
// consumed as they decode, so a stopped growing stream does not play again.
// QueryMemoryStreamLoad: blocks and bytes still waiting (0, 0 for other streams).
//
// Range play (StartRangePlayback(from format, from, to format, to, repetitions,
// continue)): stops any playback, then plays frames [from, to) `repetitions` times
// (values below 1 count as 1), each repetition seamless after the one before; then it
// stops as at the end of the stream or, with continue, plays on from `to`. from < to
// and to within the stream's length, else error 6; refused while backward play is on
// (error 6) and on a growing stream (8). QueryStatus.loopsRemaining counts the
// repetitions still to come after the one being decoded. Each repetition's end posts
// kEventPositionReached.
//
// Backward play (SetBackwardPlayback(on)): the decoder delivers from the position
// towards the start, and positions count down. While playing, the turn happens at the
// position being heard (what was queued ahead is dropped, as by a seek). A start from
// position 0 with backward on begins at the stream's very end (its last frame first),
// so a stopped stream plays entirely reversed. It stays on for the stream until turned
// off or the stream is closed; a switch to a queued stream turns it off.
//
// Volume fade (StartVolumeFade(from format, from, left %, right %, to format, to,
// left %, right %)): frames before `from` keep the volume in force; from `from` to `to`
// the volume percentage moves on a straight line, frame by frame, from the start pair to
// the end pair, through the software volume's curve (SetSoftwareVolume), so there is no
// step between two frames; at `to` the end pair becomes the software volume and the
// fade is over. Positions are stream positions (a fade may be set before playing or
// while playing, forward or backward); SetSoftwareVolume cancels a fade. QueryStatus
// .fading is 1 meanwhile.
//
// Output levels (QueryOutputLevels): the peak of each channel of the device buffer
// being heard (50 ms, the bytes exactly as the device got them, after volume and fade),
// 0..100 with 100 for full scale; 0 and 0 while not playing or paused.
//
// Events (SetEventCallback(function, mask, user)): each kind of event has a bit; the
// function is called for the kinds in mask only, from one notification thread of the
// engine (never the playback or the sound thread), in the order the events happened,
// with (engine, user, the bit, param1, param2); its result is ignored. It holds no
// engine lock, so the function may call any engine operation except ReleaseEngine,
// including SetEventCallback (a null function unregisters). Events not yet delivered
// when the function is replaced or removed are dropped, as are those at ReleaseEngine.
enum EngineEvent : uint32_t {
  kEventStarted = 0x01,           // playback began; param1 = the start position
  kEventStopped = 0x02,           // StopPlayback (or a close) ended a run
  kEventEnded = 0x04,             // a run played out to its end (param1 = 0)
  kEventStreamSwitched = 0x08,    // a queued stream is heard; param1 = its index, param2 = queued left
  kEventPositionReached = 0x10,   // a range repetition reached its end; param1 = the end, param2 = repetitions to come
  kEventError = 0x20,             // a run ended by a failure; param1 = 1 decoder, 2 device
  kEventNeedData = 0x40,          // a growing memory stream is waited on; param1 blocks, param2 bytes waiting
  kEventAll = 0x7F,
};

// --- Output files (SetOutputFile, SetOutputFileWide: slots 82, 83) -------------------
// SetOutputFile(name, encoderFormat, alsoPlay) sends what the engine plays into a file:
// every block as it is handed to the sound device (after the chain, the software volume
// and the channel mix; 16-bit stereo at the stream's rate), or, with alsoPlay 0, only to
// the file: then no device is opened and the playback runs as fast as decoding and
// encoding allow (PausePlayback fails with error 7 as without any device).
// - It needs an open stream (error 4): the encoder is made for the stream's rate, and the
//   call creates (truncates) the file at once. Formats: kEncoder* below; any other value
//   (7 AC-3 included) fails with 22. A file that cannot be created (no such folder, a
//   folder, an empty name, or the file the running playback writes) fails with 23; a
//   codec that refuses the rate (AAC outside the ADTS rates 7350..96000, FLAC beyond its
//   streamable subset) with 24.
// - One file serves one start: the next StartPlayback that is not a resume takes it; a
//   later start without a new SetOutputFile plays without a file (a finished recording
//   is never overwritten by accident). Set while playing, it waits for the next start and
//   the running file goes on. A second SetOutputFile before the start replaces the first
//   (closed empty). After a seek the file also holds what was queued for the device
//   before it (up to one buffer length), as the file takes blocks when they are handed over.
// - The file is complete and valid when StopPlayback returns, when the stream has ended
//   by itself (before QueryStatus shows playing 0), and after CloseStream, the next
//   LoadFile or ReleaseEngine; a file set but never started is closed empty and valid.
// - Encoding runs on an encoder thread of the engine behind a queue of
//   kOutputQueueSeconds of sound (at most 32 MiB). When it is full and the device plays,
//   the block is left out of the file (the sound never waits for a slow encoder or disk)
//   and the loss is reported; without a device the playback waits for room instead.
// - A failure of the file (a write error such as a full disk, or the loss above) ends a
//   playback with alsoPlay 0 at once; with the device the sound plays on. StopPlayback and
//   CloseStream still return 1 (they did stop and close) and leave the encoder's text as
//   the last error, which is "No error." when the file is complete:
//   "<Name>: Write error: <the system's reason>." or "<Name>: Audio was lost: the file
//   could not be written as fast as it played.", Name one of Mp3Encoder, VorbisEncoder,
//   WaveEncoder, RawEncoder, FlacEncoder, OggFlacEncoder, AacEncoder. A file finished by
//   the stream's own end reports at the next StopPlayback or CloseStream.
// - The encoders: MP3 by libmp3lame, VBR quality 2 (-V2), with its LAME information frame
//   written over the first frame at the end, so the file decodes (ours, ffmpeg) to exactly
//   the frames put in; Ogg Vorbis quality 5; FLAC level 5, native or in Ogg, lossless with
//   STREAMINFO written at the end; AAC-LC 128 kbit/s in ADTS by libavcodec's own encoder,
//   whose 1024 priming frames ADTS cannot announce (a decoder returns them first, and the
//   end padded to a whole 1024-frame frame); WAVE with the 44-byte PCM header (sizes
//   written at the end; a pipe keeps streaming sizes); raw: the samples alone. The same
//   audio to the same name gives the same bytes (the Ogg serial follows the name).
enum EncoderFormatCode : int32_t {
  kEncoderFormatMp3 = 1,
  kEncoderFormatVorbis = 2,
  kEncoderFormatWave = 3,
  kEncoderFormatRaw = 4,
  kEncoderFormatFlac = 5,
  kEncoderFormatOggFlac = 6,
  kEncoderFormatAac = 8,
};
inline constexpr int kOutputQueueSeconds = 10;

// --- Sound-card input (slots 78-81; LoadFile of "wavein://" names, FormatCode 9) -------
// - CountInputDevices lists SDL's capture devices; none fails with error 10 (the table's
//   one text for a missing device). DescribeInputDevice(Wide) fills name and channels
//   (the other fields 0). SelectInputDevice(index): -1 the default input, else below the
//   count (error 6); it applies from the next "wavein://" LoadFile.
// - "wavein://" is followed by key=value pairs separated by ";": rate (Hz, 8000..192000,
//   default 44100) and seconds (the stream ends after exactly rate x seconds frames;
//   default endless). Other keys are passed over (SDL has no input lines or levels);
//   a bad value fails the load with 11 "Decoder creation fail.".
// - Setting 8 is the length of the capture ring in ms (below 50: LoadFile fails with 11).
//   Capture starts with the first decode of a start and stops at a stop (the position
//   returns to 0); while paused the card goes on and the ring keeps the newest frames.
// - Properties: the rate, 2 channels, the length of the seconds parameter (0 endless),
//   description "WaveIn: <device>, <rate> Hz, 16-bit stereo". Seeking, backward play,
//   tags and beat detection fail with 21 "Unsupported on sfWaveIn format". A device that
//   delivers nothing for 5 s ends the stream ("WaveIn: The input device stopped
//   delivering sound.").
// - Recording is an output file on this stream, usually with alsoPlay 0. With alsoPlay 1
//   the input is played as it comes, with nothing buffered ahead: the device may run dry
//   between blocks (silences in what is heard; never in the file).

// --- Level matching by ReplayGain (slots 84-89) -------------------------------------
// A gain stage at the head of the chain, after decoding and before every effect. Modes:
// kReplayGainOff (the default; audio passes bit for bit), kReplayGainTrack (the track
// gain, else the album gain), kReplayGainAlbum (the album gain, else the track gain).
// The gain is the tag's plus the preamp; a stream without gains plays at the untagged
// gain. Both in hundredths of dB, kReplayGainMinHundredths..kReplayGainMaxHundredths
// (else error 6, nothing changed). Where the peak is known the gain is limited so that
// peak x gain stays below full scale; where it is not and the gain amplifies, a soft
// limiter bends what passes -1 dBFS. Gains are read when a file is loaded or queued, from
// REPLAYGAIN_* Vorbis comments, ID3v2 TXXX frames (any case), APEv2 items, MP4 freeform
// atoms, Opus R128_* comments (converted to the -18 LUFS reference) or the LAME tag, and
// each stream of a gapless run takes its own from its first frame on. Settings are kept
// across streams and apply from the next block; memory streams play as untagged. These
// six operations may be called from any thread (the stage guards its settings).
enum ReplayGainMode : int32_t {
  kReplayGainOff = 0,
  kReplayGainTrack = 1,
  kReplayGainAlbum = 2,
};
enum ReplayGainBasis : int32_t {
  kReplayGainBasisNone = 0,
  kReplayGainBasisTrack = 1,
  kReplayGainBasisAlbum = 2,
  kReplayGainBasisUntagged = 3,
};
inline constexpr int kReplayGainMinHundredths = -1500;
inline constexpr int kReplayGainMaxHundredths = 1500;

class VOdor;
// SetEventCallback: called with the engine, the user value, the event bit and two
// parameters.
using EngineEventCallback = int (*)(VOdor* engine, void* user, uint32_t message,
                                    uint32_t param1, uint32_t param2);

// The interface: 90 operations in fixed slot order. There is no virtual destructor;
// ReleaseEngine destroys the object.
class VOdor {
 public:
  virtual int ChangeEngineSetting(int type, int value) = 0;                          // 0
  virtual int QueryEngineSetting(int type) = 0;                                      // 1
  virtual int QueryEngineVersion() = 0;                                              // 2
  virtual const char* LastErrorText() = 0;                                           // 3
  virtual const char16_t* LastErrorTextWide() = 0;                                   // 4
  virtual int IdentifyFormat(const char* fileName) = 0;                              // 5
  virtual int IdentifyFormatWide(const char16_t* fileName) = 0;                      // 6
  virtual int CountOutputDevices() = 0;                                              // 7
  virtual int DescribeOutputDevice(int index, DeviceDescription* record) = 0;        // 8
  virtual int DescribeOutputDeviceWide(int index, DeviceDescription* record) = 0;    // 9
  virtual int SelectOutputDevice(int index) = 0;                                     // 10
  virtual int LoadFile(const char* fileName, int format) = 0;                        // 11
  virtual int LoadFileWide(const char16_t* fileName, int format) = 0;                // 12
  virtual int QueueFile(const char* fileName, int format) = 0;                       // 13
  virtual int QueueFileWide(const char16_t* fileName, int format) = 0;               // 14
  virtual int OpenMemoryStream(int copy, int growing, const void* address, uint32_t size,
                               int format) = 0;                                      // 15
  virtual int FeedMemoryStream(const void* address, uint32_t size) = 0;              // 16
  virtual int IsBlockStillQueued(const void* address) = 0;                           // 17
  virtual void QueryMemoryStreamLoad(MemoryStreamLoad* record) = 0;                  // 18
  virtual void QueryStreamProperties(StreamProperties* record) = 0;                  // 19
  virtual void QueryStreamPropertiesWide(StreamProperties* record) = 0;              // 20
  virtual int CloseStream() = 0;                                                     // 21
  virtual int StartPlayback() = 0;                                                   // 22
  virtual int StartRangePlayback(int startFormat, const PlayPosition* start, int endFormat,
                                 const PlayPosition* end, int repetitions,
                                 int continueAfter) = 0;                             // 23
  virtual int MovePosition(int positionFormat, const PlayPosition* position,
                           int mode) = 0;                                            // 24
  virtual int SetBackwardPlayback(int on) = 0;                                       // 25
  virtual int StopPlayback() = 0;                                                    // 26
  virtual int PausePlayback() = 0;                                                   // 27
  virtual int ResumePlayback() = 0;                                                  // 28
  virtual void QueryPosition(PlayPosition* record) = 0;                              // 29
  virtual int SetDeviceVolume(int leftPercent, int rightPercent) = 0;                // 30
  virtual int SetSoftwareVolume(int leftPercent, int rightPercent) = 0;              // 31
  virtual int QueryDeviceVolume(int* leftPercent, int* rightPercent) = 0;            // 32
  virtual void QuerySoftwareVolume(int* leftPercent, int* rightPercent) = 0;         // 33
  virtual int QueryCurrentBitrate(int average) = 0;                                  // 34
  virtual void QueryStatus(PlaybackStatus* record) = 0;                              // 35
  virtual int SetChannelMix(int on, int leftWeightPercent, int rightWeightPercent) = 0;  // 36
  virtual void QueryOutputLevels(int* left, int* right) = 0;                         // 37
  virtual int StartVolumeFade(int startFormat, const PlayPosition* start, int startLeft,
                              int startRight, int endFormat, const PlayPosition* end,
                              int endLeft, int endRight) = 0;                        // 38
  virtual int SwitchEqualizer(int on) = 0;                                           // 39
  virtual int DefineEqualizerBands(const int* bands, int count) = 0;                 // 40
  virtual int QueryEqualizerBands(int* bands, int count) = 0;                        // 41
  virtual int SetEqualizerLevels(int preamp, const int* levels, int count) = 0;      // 42
  virtual int QueryEqualizerLevels(int* preamp, int* levels, int count) = 0;         // 43
  virtual int SetEqualizerPreamp(int gain) = 0;                                      // 44
  virtual int QueryEqualizerPreamp() = 0;                                            // 45
  virtual int SetEqualizerBandLevel(int band, int gain) = 0;                         // 46
  virtual int QueryEqualizerBandLevel(int band) = 0;                                 // 47
  virtual int ReadStreamTags(int tagKind, StreamTags* record) = 0;                   // 48
  virtual int ReadStreamTagsWide(int tagKind, StreamTags* record) = 0;               // 49
  virtual int ReadFileTags(const char* fileName, int format, int tagKind,
                           StreamTags* record) = 0;                                  // 50
  virtual int ReadFileTagsWide(const char16_t* fileName, int format, int tagKind,
                               StreamTags* record) = 0;                              // 51
  virtual int SwitchEcho(int on) = 0;                                                // 52
  virtual int SetEchoSettings(const EchoTap* taps, int count) = 0;                   // 53
  virtual int QueryEchoSettings(EchoTap* taps, int count) = 0;                       // 54
  virtual int SetEventCallback(EngineEventCallback callback, uint32_t messageMask,
                               void* user) = 0;                                      // 55
  virtual int ChangeRate(int percent) = 0;                                           // 56
  virtual int QueryRate() = 0;                                                       // 57
  virtual int ChangePitch(int percent) = 0;                                          // 58
  virtual int QueryPitch() = 0;                                                      // 59
  virtual int ChangeTempo(int percent) = 0;                                          // 60
  virtual int QueryTempo() = 0;                                                      // 61
  virtual int SetCenterCut(int on, int mode, int parameter) = 0;                     // 62
  virtual void ReleaseEngine() = 0;                                                  // 63
  virtual int MeasureBeatRate(int method) = 0;                                       // 64
  virtual int MeasureFileBeatRate(const char* fileName, int format, int method) = 0;  // 65
  virtual int MeasureFileBeatRateWide(const char16_t* fileName, int format,
                                      int method) = 0;                               // 66
  virtual int QuerySpectrumData(int fftPoints, int windowType, int* binCount,
                                int* frequencies, int* leftAmplitudes,
                                int* rightAmplitudes, int* leftPhases,
                                int* rightPhases) = 0;                               // 67
  virtual int PaintSpectrumOnDC(RasterDC* dc, int x, int y, int width, int height) = 0;  // 68
  virtual int PaintSpectrum(RasterWindow* window, int x, int y, int width,
                            int height) = 0;                                         // 69
  virtual int SetSpectrumOption(int option, int value) = 0;                          // 70
  virtual int QuerySpectrumOption(int option) = 0;                                   // 71
  virtual int ReadStreamTagsFull(FullTags* record, int pictureFlags) = 0;            // 72
  virtual int ReadStreamTagsFullWide(FullTags* record, int pictureFlags) = 0;        // 73
  virtual int ReadFileTagsFull(const char* fileName, int format, FullTags* record,
                               int pictureFlags) = 0;                                // 74
  virtual int ReadFileTagsFullWide(const char16_t* fileName, int format, FullTags* record,
                                   int pictureFlags) = 0;                            // 75
  // Draws a FullTags bitmap at its size, or stretched with a smooth filter when
  // width and height are both non-zero; clipped to the context or the client area.
  virtual int PaintPictureOnDC(RasterDC* dc, int x, int y, int width, int height,
                               const void* bitmap) = 0;                              // 76
  virtual int PaintPicture(RasterWindow* window, int x, int y, int width, int height,
                           const void* bitmap) = 0;                                  // 77
  virtual int CountInputDevices() = 0;                                               // 78
  virtual int DescribeInputDevice(int index, DeviceDescription* record) = 0;         // 79
  virtual int DescribeInputDeviceWide(int index, DeviceDescription* record) = 0;     // 80
  virtual int SelectInputDevice(int index) = 0;                                      // 81
  virtual int SetOutputFile(const char* fileName, int encoderFormat, int alsoPlay) = 0;  // 82
  virtual int SetOutputFileWide(const char16_t* fileName, int encoderFormat,
                                int alsoPlay) = 0;                                   // 83
  virtual int SetReplayGainMode(int mode) = 0;                                       // 84
  virtual int QueryReplayGainMode() = 0;                                             // 85
  virtual int SetReplayGainPreamp(int hundredthsDb) = 0;                             // 86
  virtual int QueryReplayGainPreamp() = 0;                                           // 87
  virtual int SetUntaggedGain(int hundredthsDb) = 0;                                 // 88
  virtual int QueryUntaggedGain() = 0;                                               // 89

 protected:
  VOdor() = default;
  ~VOdor() = default;  // not virtual: ReleaseEngine destroys the object
  VOdor(const VOdor&) = delete;
  VOdor& operator=(const VOdor&) = delete;
};

// A new engine, or null when it cannot be allocated. Destroy it with ReleaseEngine.
VOdor* CreateEngine();

}  // namespace lyra
