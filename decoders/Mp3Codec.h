#pragma once
// libmad's per-stream state with one owner, and the header walk shared by the constant
// rate probe, the full frame scan and the lazy growth of the frame index.
#include <mad.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decoders/Mp3Tables.h"
#include "decoders/PageTrail.h"

namespace lyra::mp3 {

struct Codec {
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;

  Codec() { Init(); }
  ~Codec() { Finish(); }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // A fresh decoder over [p, p + n); free-format streams need the rate found earlier.
  void Restart(const uint8_t* p, size_t n, unsigned long freerate) {
    Finish();
    Init();
    mad_stream_buffer(&stream, p, n);
    stream.freerate = freerate;
  }

 private:
  void Init() {
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
  }
  void Finish() {
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
  }
};

inline bool Recoverable(const mad_stream& s) { return MAD_RECOVERABLE(s.error) != 0; }

inline uint32_t SamplesPerFrame(const mad_header& h) {
  if (h.layer == MAD_LAYER_I) return 384;
  if (h.layer == MAD_LAYER_III && (h.flags & MAD_FLAG_LSF_EXT)) return 576;
  return 1152;
}

// Decodes headers from `from` to `end`. The first time libmad runs out of buffer the rest
// is copied with `guard` behind it and the walk goes on there; the second time it ends.
// fn(fileAddress, header) is called for every header and returns false to stop.
// Returns false only when the tail copy could not be allocated. Over a file mapping of
// `source` the pages passed are dropped as the walk goes (PageTrail).
template <class Fn>
bool WalkHeaders(const BlockQueue* source, const uint8_t* from, const uint8_t* end,
                 unsigned long freerate, const uint8_t* guard, Fn&& fn) {
  PageTrail trail = SourceTrail(source, from);
  mad_stream s;
  mad_header h;
  mad_stream_init(&s);
  mad_header_init(&h);
  mad_stream_buffer(&s, from, static_cast<unsigned long>(end - from));
  s.freerate = freerate;
  uint8_t* tail = nullptr;
  const uint8_t* tailFrom = nullptr;
  bool ok = true;
  for (;;) {
    if (mad_header_decode(&h, &s) == 0) {
      const uint8_t* at = s.this_frame;
      if (tail) at = tailFrom + (at - tail);
      else trail.Reached(at);
      if (!fn(at, h)) break;
      continue;
    }
    if (Recoverable(s)) continue;
    if (s.error != MAD_ERROR_BUFLEN || tail) break;
    const uint8_t* rest = s.next_frame;
    if (!rest || rest >= end) break;
    size_t n = static_cast<size_t>(end - rest);
    tail = static_cast<uint8_t*>(std::malloc(n + kGuardBytes));
    if (!tail) {
      ok = false;
      break;
    }
    std::memcpy(tail, rest, n);
    std::memcpy(tail + n, guard, kGuardBytes);
    tailFrom = rest;
    mad_stream_buffer(&s, tail, static_cast<unsigned long>(n + kGuardBytes));
  }
  mad_header_finish(&h);
  mad_stream_finish(&s);
  std::free(tail);
  return ok;
}

}  // namespace lyra::mp3
