#pragma once
// The processing chain's contract: every stage between the decoder and the sound output
// is a WAudioProcessor. Stages form a singly linked list (SetNextStage); a block enters
// at the input stage, is handed from stage to stage and rests in the output stage's
// queue, from which the sound output pulls frames (WOutputProcessor::PullData).
//
// Results: nonzero is success. `forward` nonzero makes a stage pass the same call on to
// its next stage after its own part and return what that returns; otherwise (or with no
// next stage) it returns its own result, 1 when it did its part.
//
// Error texts: a stage writes "Class::Operation->message" into its own errorText and,
// while errorSink is set, into errorSink too. Before forwarding a call a stage points
// its next stage's errorSink at its own sink, or at its own errorText when it has none,
// so an error anywhere in a forwarded call also lands in the first stage's errorText.
//
// Threads: blocks are pushed, pulled, cleared and flushed by one thread at a time (the
// engine's playback thread, or a caller while no playback thread exists), always under
// the engine's output lock; Configure only while no playback thread exists (under the
// engine's stream lock, when a stream is prepared). The one call from elsewhere is
// Enable with forward 0, which the engine's owner thread makes on an effect stage
// without the output lock: the stage's private lock orders it against the chain's
// thread, and a failure is recorded only in the stage's own text (never in a sink the
// chain's thread writes). The input and output stages and SampleQueue have no lock; each
// effect stage serialises its own operations with its private lock, taken also while
// disabled; only EnabledFlag reads without it. Locks are only ever taken downstream (a
// stage holds its lock while it calls its next stage), so no cycle exists.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "chain/SampleQueue.h"

namespace lyra {

// The unit of audio in the chain. The caller owns the record and its samples; a stage
// that keeps samples beyond the call copies them.
struct SampleBlock {
  void* data;              // first byte of the interleaved frames
  uint32_t frames;         // number of frames
  uint32_t startPosition;  // stream sample index of the first frame
  uint32_t endPosition;    // index just past the last frame; below start when backward
  uint32_t frameBytes;     // channels x bytes per sample; 4 on the road of playback
  int32_t reserved;        // carried unchanged (the engine's backward flag)
  int32_t streamIndex;     // the engine's stream sequence number
};

class WAudioProcessor {
 public:
  static constexpr size_t kErrorTextSize = 128;

  // Slot order is fixed: PushData, Reserved, Configure, Enable, Clear, Flush.
  virtual int PushData(SampleBlock* block);
  virtual int Reserved(int32_t a, int32_t b, int32_t c);
  virtual int Configure(int forward, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample);
  virtual int Enable(int forward, int on);
  virtual int Clear(int forward);
  virtual int Flush(int forward);

  // Links the stage that receives this stage's output; the previous next stage (if any)
  // loses the error sink this stage gave it. Returns 1.
  int SetNextStage(WAudioProcessor* stage);

  // The stage's own last error text; empty until an error is recorded.
  const char* ErrorText() const { return errorText; }

  uint32_t SampleRate() const { return sampleRate; }
  uint32_t Channels() const { return channels; }
  uint32_t BitsPerSample() const { return bitsPerSample; }
  uint32_t FrameBytes() const { return frameBytes; }

  // The on/off flag Enable stored, read without any lock (any thread): the engine's
  // status query must not wait while the chain's thread holds a stage lock.
  int EnabledFlag() const { return enabled.load(std::memory_order_relaxed); }

  WAudioProcessor(const WAudioProcessor&) = delete;
  WAudioProcessor& operator=(const WAudioProcessor&) = delete;

 protected:
  WAudioProcessor() = default;
  // Not virtual: stages are members of their owner and destroyed as such, never
  // through a pointer to this base.
  ~WAudioProcessor() = default;

  // Writes the formatted text into errorText and, when set, into errorSink.
  void RecordError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes into errorText only (the base class's "not implemented" texts).
  void RecordOwnError(const char* text);

  // Gives next its error sink and returns it; null when there is no next stage.
  WAudioProcessor* PrepareNext();

  // The three messages a validating stage records for a rejected format.
  struct FormatMessages {
    const char* rate;
    const char* channels;
    const char* bits;
  };
  // Validates (rate nonzero, 1 or 2 channels, 8/16/24 bits), stores the format and
  // forwards when asked. Returns 0 with the matching message recorded on rejection.
  int ConfigureChecked(const FormatMessages& messages, int forward, uint32_t rate, uint32_t ch,
                       uint32_t bits);
  // Hands the block to next, else stores it in this stage's queue. A failed store
  // records storeFailed (when given) and yields 0.
  int RouteBlock(SampleBlock* block, const char* storeFailed);
  // Forwards Enable / Clear / Flush / Configure when asked; otherwise 1.
  int ForwardEnable(int forward, int on);
  int ForwardClear(int forward);
  int ForwardFlush(int forward);
  int ForwardConfigure(int forward, uint32_t rate, uint32_t ch, uint32_t bits);

  char* errorSink = nullptr;
  char errorText[kErrorTextSize] = {};
  WAudioProcessor* next = nullptr;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bitsPerSample = 0;
  uint32_t frameBytes = 0;
  std::atomic<int32_t> enabled{0};  // written under the stage's lock, read by EnabledFlag
  SampleQueue queue;
};

}  // namespace lyra
