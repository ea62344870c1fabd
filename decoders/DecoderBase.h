#pragma once
// What every decoder keeps alike: its error text (from its own table), its StreamFormat,
// and the answer to ReadTags, which no decoder serves yet.
#include <cstdint>

#include "decoders/DecoderErrorTables.h"
#include "decoders/WAudioDecoder.h"

namespace lyra {

class DecoderBase : public WAudioDecoder {
 public:
  // For the decoders that take no settings and hold nothing between streams.
  int Setup(int, int, int, int) override {
    SetError(kNoError);
    return 1;
  }
  int Cleanup() override { return 1; }
  StreamFormat* QueryFormat() override { return &format_; }
  const char16_t** ReadTags(int, int, int, int, int) override {
    SetError(noTagsCode_);
    return nullptr;
  }
  const char16_t** ErrorText() override { return &errorText_; }

 protected:
  static constexpr uint32_t kNoError = 0;  // "No error." heads every table

  // noTagsCode: the code ReadTags sets.
  DecoderBase(const ErrorTable& table, uint32_t noTagsCode)
      : table_(table), noTagsCode_(noTagsCode), errorText_(table.Text(0)) {}

  void SetError(uint32_t code) { errorText_ = table_.Text(code); }
  bool HasError(uint32_t code) const { return errorText_ == table_.Text(code); }
  // Sets the text and returns 0: a refused call.
  int Refuse(uint32_t code) {
    SetError(code);
    return 0;
  }
  // Detaches first: a failed AttachSource leaves nothing attached.
  int Fail(uint32_t code) {
    DetachSource();
    return Refuse(code);
  }

  StreamFormat format_{};

 private:
  const ErrorTable& table_;
  const uint32_t noTagsCode_;
  const char16_t* errorText_;
};

}  // namespace lyra
