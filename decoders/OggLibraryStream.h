#pragma once
// The shell the Ogg decoders that drive a codec library (Vorbis, Opus) share: what the
// library's callbacks read, the head scan that shows the library the first link only, and
// the request, seek and direction plumbing around the decoder's own block read and seek.
// The decoder keeps its texts: the shell returns what failed, or the code to refuse with.
#include <cstddef>
#include <cstdint>

#include "decoders/BatchOutput.h"
#include "decoders/BlockQueue.h"
#include "decoders/OggFlacSource.h"
#include "decoders/OggPageScan.h"

namespace lyra {

// The library gives up a read after this many holes in a row.
constexpr int kOggMaxHoles = 12;
// Fed later, a block is decoded only while the queue holds two of the largest pages and
// a read's worth more, so the library never finds it empty before the feeder's end.
constexpr uint64_t kOggFedGuardBytes = 2 * 65307 + 8192;

// What the library's callbacks read: the mapped file, and where the played link ends.
struct OggLibraryReader {
  OggFlacSource memory;
  size_t audioStart = 0;      // first page after the first link's header pages
  bool watching = false;      // looking for the next link in what the library reads
  BlockQueue* fed = nullptr;  // a fed-later source, consumed as the library reads
  uint32_t consumed = 0;      // its blocks used up in this call
};

// The decoder's codes for the refusals of SeekTo and Turn.
struct OggLibraryCodes {
  uint32_t unknown;
  uint32_t seekBounds;
  uint32_t managedSeek;
  uint32_t managedReverse;
};

struct OggLibraryStream {
  OggLibraryReader reader;
  FrameBuffer out;  // the decoder's block of stereo frames, from Setup on
  bool attached = false;
  bool backward = false;
  bool ended = false;
  bool broken = false;      // a read failed inside the library; no more calls into it
  bool atStart = false;     // opened and not read or moved since
  bool fedEnd = false;      // fed later: the feeder declared the end (the request's flag)
  bool fedWaiting = false;  // this call stopped for want of input
  uint32_t position = 0;
  uint32_t backCursor = 0;
  uint32_t lastBitrate = 0;

  // The mapped source's front block (its size in *bytes) scanned: false when there is none
  // or its head's pages are out of order. Otherwise the reader shows the library the first
  // link only, so its length and seeks are the first link's even when the links share a
  // serial number; a chain whose second link lies beyond the head is found page by page
  // (the cost of chains only; a plain file stops at the look at its end).
  bool ShowFirstLink(BlockQueue* source, OggHead* head, size_t* bytes);
  // After the open: beyond the head, the next link is found as the library reads up to it.
  void WatchBeyondHead(const OggHead& head, size_t bytes) {
    reader.watching = head.secondLink == bytes && head.audioStart < bytes;
  }
  // The stream is open and its format taken: play starts at its first frame.
  void Opened() {
    position = backCursor = 0;
    out.Drop();
    ended = false;
    atStart = true;
    attached = true;
  }
  // Nothing attached; the block's storage stays.
  void Clear() {
    reader = OggLibraryReader{};
    attached = backward = ended = broken = atStart = false;
    fedEnd = fedWaiting = false;
    out.Drop();
    position = backCursor = lastBitrate = 0;
  }
  // Inside a block read: true (this call waits) when a fed-later queue holds too little.
  bool WaitForFeeder() {
    if (!reader.fed || fedEnd || reader.fed->TotalBytes() >= kOggFedGuardBytes) return false;
    fedWaiting = true;
    return true;
  }

  // DecodeSamples: ServeLibraryBlocks with the decoder's read and seek, and for a fed-later
  // source the feeder's flag taken and the queue's state given back.
  template <typename Read, typename Seek>
  BatchResult Serve(DecodeRequest* request, uint32_t step, Read read, Seek seek) {
    const bool fedRead = reader.fed && ReadsFrames(request);
    if (fedRead) {
      fedEnd = request->noMoreData != 0;
      fedWaiting = false;
      reader.consumed = 0;
    }
    BatchResult b = ServeLibraryBlocks(request, attached, backward, ended, broken, fedWaiting, position, out,
                                       backCursor, step, read, seek);
    if (fedRead) b.code = FinishFed(request, b.code, fedWaiting, *reader.fed, reader.consumed);
    return b;
  }

  // SeekSample: 0 when placed at frame, else the code to refuse with. seek(frame) -> bool
  // places the library (false too when it cannot seek).
  template <typename Seek>
  uint32_t SeekTo(uint32_t frame, uint32_t length, const OggLibraryCodes& codes, Seek seek) {
    if (reader.fed) return codes.managedSeek;
    out.Drop();
    if (!attached) return codes.unknown;
    if (frame >= length) return codes.seekBounds;
    if (broken || !seek(frame)) return codes.unknown;
    position = backCursor = frame;
    ended = false;
    return 0;
  }

  // SetBackward: 0 when done, else the code to refuse with. Forward again, play goes on
  // from where backward playing stopped (seek(position)).
  template <typename Seek>
  uint32_t Turn(int on, uint32_t length, const OggLibraryCodes& codes, Seek seek) {
    if (reader.fed && on) return codes.managedReverse;
    const bool want = on != 0;
    if (want == backward) return 0;
    if (!attached) return codes.unknown;
    out.Drop();
    backward = want;
    if (backward) {
      backCursor = position;
    } else {
      ended = broken || (length && position >= length) || !seek(position);
    }
    return 0;
  }
};

}  // namespace lyra
