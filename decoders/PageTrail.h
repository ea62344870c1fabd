#pragma once
// The page trail (platform/PageDrop.h) of a walk through a decoder's source: active when
// the source marked its block as a file mapping (BlockQueue::MarkFileMapped) and the walk
// starts inside it; over the caller's own memory it does nothing.
#include <cstdint>

#include "decoders/BlockQueue.h"
#include "platform/PageDrop.h"

namespace lyra {

inline PageTrail SourceTrail(const BlockQueue* source, const uint8_t* from) {
  if (!source) return PageTrail();
  return PageTrail(source->MappedBegin(), source->MappedEnd(), from);
}

}  // namespace lyra
