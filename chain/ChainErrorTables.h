#pragma once
// The chain stages' error texts, exactly as the stages record them (%u: the value refused).
// Two stages spell "Nuber"; those texts are the stages' own and stay as they are.

namespace lyra::chain_texts {

inline constexpr const char kBaseEnable[] = "WAudioEffect::Enable->Not implemented in this class.";
inline constexpr const char kBaseClear[] = "WAudioEffect::Clear->Not implemented in this class.";
inline constexpr const char kBaseFlush[] = "WAudioEffect::Flush->Not implemented in this class.";

inline constexpr const char kOutputStoreFailed[] = "WOutputProcessor::PushData->Can't add data to queue.";

inline constexpr const char kEqRate[] = "WEqProcessor::Configure->Sample rate can't be %u.";
inline constexpr const char kEqChannels[] = "WEqProcessor::Configure->Number of channels can't be %u.";
inline constexpr const char kEqBits[] = "WEqProcessor::Configure->Bit per sample can't be %u.";

inline constexpr const char kEchoRate[] = "WEchoProcessor::Configure->Sample rate can't be %u.";
inline constexpr const char kEchoChannels[] = "WEchoProcessor::Configure->Nuber of channels can't be %u.";
inline constexpr const char kEchoBits[] = "WEchoProcessor::Configure->Bit per sample can't be %u.";

inline constexpr const char kTempoRate[] = "WSoundTouchProcessor::Configure->Sample rate can't be %u.";
inline constexpr const char kTempoChannels[] =
    "WSoundTouchProcessor::Configure->Nuber of channels can't be %u.";
inline constexpr const char kTempoBits[] = "WSoundTouchProcessor::Configure->Bit per sample can't be %u.";

inline constexpr const char kCenterCutRate[] = "WCenterCutProcessor::Configure->Sample rate can't be %u.";
inline constexpr const char kCenterCutChannels[] =
    "WCenterCutProcessor::Configure->Number of channels can't be %u.";
inline constexpr const char kCenterCutBits[] = "WCenterCutProcessor::Configure->Bit per sample can't be %u.";

// The output stage refuses the same formats; these follow the stages' pattern.
inline constexpr const char kOutputRate[] = "WOutputProcessor::Configure->Sample rate can't be %u.";
inline constexpr const char kOutputChannels[] = "WOutputProcessor::Configure->Number of channels can't be %u.";
inline constexpr const char kOutputBits[] = "WOutputProcessor::Configure->Bit per sample can't be %u.";

// An effect stage with no next stage keeps blocks in its own queue (never on the road).
inline constexpr const char kEqStoreFailed[] = "WEqProcessor::PushData->Can't add data to queue.";
inline constexpr const char kEchoStoreFailed[] = "WEchoProcessor::PushData->Can't add data to queue.";
inline constexpr const char kTempoStoreFailed[] = "WSoundTouchProcessor::PushData->Can't add data to queue.";
inline constexpr const char kCenterCutStoreFailed[] = "WCenterCutProcessor::PushData->Can't add data to queue.";

// An enabled effect stage that cannot get the memory of its processing for a format.
inline constexpr const char kEchoNoMemory[] = "WEchoProcessor::Configure->Can't allocate the delay lines.";
inline constexpr const char kTempoNoMemory[] = "WSoundTouchProcessor::Configure->Can't create the processor.";
inline constexpr const char kCenterCutNoMemory[] = "WCenterCutProcessor::Configure->Can't create the transform.";

}  // namespace lyra::chain_texts
