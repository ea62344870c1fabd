#pragma once
// MP4/M4A audio: libavformat reads the container's sample table; the packets are then
// read straight from the mapped bytes by that table. AAC (LC, HE) decodes through faad2
// as the ADTS decoder does, ALAC through libavcodec. The edit list (else iTunSMPB) trims
// the encoder's priming and padding; seeks are exact through the sample table (with a
// frame of pre-roll for AAC's overlap). Fed-later sources are refused: the sample table
// may sit at the end of the file.
//
// Threads: no lock of its own (see WAudioDecoder.h). QueryBitrate reads format_ only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av/AvBatchDecoder.h"
#include "av/AvInput.h"
#include "av/FrameConvert.h"

namespace lyra {

class WMp4Decoder final : public AvBatchDecoder {
 public:
  WMp4Decoder();
  ~WMp4Decoder() override;
  WMp4Decoder(const WMp4Decoder&) = delete;
  WMp4Decoder& operator=(const WMp4Decoder&) = delete;

  int AttachSource(BlockQueue* source, int fedLater, int headerOnly, int reserved) override;
  int DetachSource() override;
  int SeekSample(uint32_t frame) override;
  uint32_t QueryBitrate(int average) override;
  int SetBackward(int on) override;

 private:
  int DecodeBatch() override;
  int DecodeBatchBackward() override;
  int DecodeBatchFed() override { return kDecodeEnd; }
  bool CodecReady() const override { return faad_ != nullptr || alac_ != nullptr; }

  struct Packet {
    const uint8_t* data;
    uint32_t size;
    int64_t start;  // first output sample of the packet, before the priming is dropped
  };
  struct FaadClose {
    void operator()(void* h) const;
  };

  uint32_t ReadTable();  // the packets and the codec; error code, 0 when fine
  bool OpenCodec();
  bool OpenFaad(unsigned long* rate, unsigned char* channels);
  // Starts the codec afresh so that packet `k` is the next decoded.
  bool PositionAt(uint32_t k);
  // Decodes the next packet into the batch buffer: exactly its frame count, silence when
  // the codec refused it. False when the buffer has no room.
  bool DecodePacket(bool keep);
  uint32_t PacketFrames(uint32_t k) const;
  uint32_t PacketAt(int64_t raw) const;  // the packet whose output holds raw sample `raw`
  uint32_t ReadBatch(uint32_t first, uint32_t count, uint32_t preRoll);

  std::vector<Packet> packets_;
  bool isAac_ = false;
  std::unique_ptr<void, FaadClose> faad_;
  std::unique_ptr<AVCodecContext, CodecContextFree> alac_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  FrameConvert convert_;
  std::vector<uint8_t> scratch_;  // the packet being decoded, zero-padded
  std::vector<uint8_t> config_;  // the codec's configuration (AudioSpecificConfig, ALAC cookie)
  uint32_t frameLength_ = 1024;  // AAC output samples per packet
  uint32_t preRoll_ = 1;         // packets decoded ahead of a seek target
  uint32_t delay_ = 0;           // faad2's SBR delay, dropped at the start
  int64_t priming_ = 0;          // raw samples before position 0
  int64_t total_ = 0;            // raw samples of all packets
  uint32_t length_ = 0;
  uint32_t nextPacket_ = 0;
  uint32_t outCapacity_ = 0;
  uint32_t skip_ = 0;  // frames of the next batch before the position
};

}  // namespace lyra
