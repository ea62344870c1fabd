#include "decoders/Ac3FrameScan.h"

#include <cinttypes>
#include <cstddef>
#include <cstdint>
extern "C" {
#include <a52dec/a52.h>
}

namespace lyra {

const uint8_t* FindAc3Frame(const uint8_t* p, const uint8_t* start, const uint8_t* last, int rate,
                            Ac3Header* h) {
  if (!start || !last) return nullptr;
  if (!p || p < start) p = start;
  // Seven header bytes before the last byte, as the library reads them.
  while (p <= last && last - p > static_cast<ptrdiff_t>(kAc3SyncInfoBytes)) {
    Ac3Header x;
    // a52_syncinfo only reads the seven bytes.
    x.length = a52_syncinfo(const_cast<uint8_t*>(p), &x.flags, &x.rate, &x.bitRate);
    if (x.length > 0 && last - p + 1 >= x.length && (rate == 0 || x.rate == rate)) {
      *h = x;
      return p;
    }
    ++p;
  }
  return nullptr;
}

}  // namespace lyra
