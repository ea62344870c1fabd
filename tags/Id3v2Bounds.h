#pragma once
// ID3v2 tags are outside input whose sizes claim anything: a compressed frame may
// inflate to gigabytes, an unsynchronised one is copied whole. Before TagLib sees a
// tag it is rewritten here into a plain one (no unsynchronisation, no compression, no
// extended header), with every frame over the cap left out and the rest kept, so what
// TagLib allocates is bounded by the caps below, whatever the tag claims.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lyra {

constexpr size_t kMaxTagFrameBytes = 16u << 20;  // one frame, after inflating
constexpr size_t kMaxTagBytes = 64u << 20;       // one tag, as stored or rewritten

// The whole size of the ID3v2 tag at data (header, body and footer), 0 when data does
// not begin with a valid ID3v2 header. May exceed size (a cut tag).
size_t Id3v2TagExtent(const uint8_t* data, size_t size);

// The plain tag made of the one at data (which Id3v2TagExtent accepted); false when
// nothing of it can be kept (unknown version, damaged, or over the caps as a whole).
bool RewriteId3v2(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

}  // namespace lyra
