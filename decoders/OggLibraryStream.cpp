#include "decoders/OggLibraryStream.h"

#include "decoders/FrontBlock.h"

namespace lyra {

bool OggLibraryStream::ShowFirstLink(BlockQueue* source, OggHead* head, size_t* bytes) {
  const uint8_t* start = nullptr;
  uint64_t size = 0;
  if (!FrontBlock(source, &start, &size)) return false;
  *bytes = static_cast<size_t>(size);
  // The head's pages are checked here; the library checks every page it decodes itself.
  *head = ScanOggHead(start, *bytes);
  if (!head->ordered) return false;
  if (head->secondLink == *bytes && OggTailSuggestsChain(start, *bytes, *head))
    head->secondLink = WalkToLinkStart(start, *bytes, head->next);
  reader.memory.Reset(start, head->secondLink);
  reader.audioStart = head->audioStart;
  reader.watching = false;
  return true;
}

}  // namespace lyra
