#include "transports/w3mux/frame.h"

#include "runtime/text.h"
#include "transports/w3mux/mux.h"

namespace wex::w3mux {
namespace {

constexpr std::array<uint8_t, kLongHeaderSize> kZeros = {};

String ControlName(Control code) {
  static constexpr std::array kNames = {"InternAtom", "DefineEndpoint",   "SetMSS",
                                        "AddCredit",  "SetDefaultCredit", "NoOp"};
  const auto number = static_cast<uint32_t>(code);
  return number < kNames.size() ? kNames[number] : Format("%u", number);
}

}  // namespace

Frame::Frame(FrameHeader header, Bytes payload) : header_(header), payload_(payload) {
  StoreBig<uint32_t>(encoded_.data(), header.word());
  StoreBig<uint32_t>(&encoded_[kWordSize], header.length());
}

std::array<Bytes, 3> Frame::pieces() const {
  return {Bytes(encoded_).first(header_.size()), payload_, Bytes(kZeros).first(header_.padding())};
}

void ltt_dump_header(FrameHeader header) {
  if (!Tracing(kTraceW3mux)) return;
  const char* control = TruthName(header.is_control());
  const String form =
      header.is_long()
          ? Format("  session=%u, control=%s, extended=%s, payload=%u, channel=%u\n", header.session(),
                   control, TruthName(true), header.second_word(), header.field())
          : Format("  session=%u, control=%s, extended=%s, payload=%u\n", header.session(), control,
                   TruthName(false), header.field());
  const String kind = header.is_control() ? Format("  control_code=%s\n", ControlName(header.code()).c_str())
                                          : Format("  syn=%s, fin=%s, rst=%s, push=%s\n",
                                                   TruthName(header.Has(kSyn)), TruthName(header.Has(kFin)),
                                                   TruthName(header.Has(kRst)), TruthName(header.Has(kPush)));
  wex_DebugPrintf("WEX w3mux Header:\n%s%s", form.c_str(), kind.c_str());
}

}  // namespace wex::w3mux
