// A reference is moved field by field, since the kernel's own entry points would make a surrogate of it.
#include "names/wexc32/marshal.h"

#include <algorithm>

#include "names/wexc32/request_memory.h"

namespace wex::c32 {
namespace {

// How much of a run that a peer has announced is believed at a time.
constexpr uint32_t kStep = 4096;

}  // namespace

void Encoder::_WEX_C_OutputObject(const Reference& object) {
  if (!object) {
    _wex_CString__Output("");
    return PutCardinal(0);
  }
  const Ior& ior = object->ior();
  _wex_CString__Output(ior.type_id);
  PutCardinal(ior.profiles.size());
  for (const auto& [tag, body] : ior.profiles) {
    PutCardinal(tag);
    Put(wex_SizeOfBytes, wex_OutputBytes, reinterpret_cast<const uint8_t*>(body.data()), body.size(),
        kNoLimit);
  }
}

uint32_t Decoder::GetCardinal() {
  uint32_t value = 0;
  if (err_.ok()) wex_InputCardinal(call_, &value, err_);
  return value;
}

uint16_t Decoder::_WEX_C_Enumeration__Input(const wex_Type* type) {
  uint16_t value = 0;
  if (err_.ok()) wex_InputEnum(call_, &value, type, err_);
  return value;
}

bool Decoder::Charge(size_t bytes) {
  if (err_.ok() && !RequestMemory::Charge(bytes)) err_.Raise(wex_ET_marshal, minor::kTooLong);
  return err_.ok();
}

void Decoder::AppendRun(std::string& bytes) {
  for (uint32_t left = GetCardinal(); left > 0;) {
    const uint32_t count = std::min(left, kStep);
    if (!Charge(count)) return;
    bytes.resize(bytes.size() + count);
    auto* room = reinterpret_cast<uint8_t*>(&bytes[bytes.size() - count]);
    wex_InputOpaque(call_, &room, count, err_);
    left -= count;
  }
}

void Decoder::_wex_CString__Input(std::string& text) {
  const size_t start = text.size();
  AppendRun(text);
  if (text.size() == start && Charge(1)) text += '\0';  // some ORBs send the empty string without its NUL
  if (err_.ok() && text.find('\0', start) != text.size() - 1) err_.Raise(wex_ET_marshal, minor::kMalformed);
}

Reference Decoder::_WEX_C_InputObject(const Server& server) {
  Ior ior;
  _wex_CString__Input(ior.type_id);
  for (uint32_t count = GetCardinal(); count > 0 && Charge(sizeof(Ior::Profile)); --count) {
    ior.profiles.push_back({.tag = GetCardinal()});
    AppendRun(ior.profiles.back().body);
  }
  if (!err_.ok() || ior.nil()) return nullptr;
  ior.type_id.pop_back();
  Reference object = server.ObjectOfIor(std::move(ior));
  if (!object) err_.Raise(wex_ET_inv_objref, minor::kNoSuchObject);
  return object;
}

}  // namespace wex::c32
