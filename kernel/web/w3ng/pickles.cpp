// w3ng pickles: counted bytes in format 3, of which the first travels as 0.
#include "protocols/common/transcode.h"
#include "protocols/pickle/pickle_slots.h"
#include "web/w3ng/messages.h"
#include "web/w3ng/values.h"

namespace wex::w3ng {
namespace {

constexpr uint8_t kFirstByte = kPickleFormat3 << kPickleFormatShift;
constexpr uint8_t kFirstByteOnWire = 0;
constexpr uint32_t kHeaderSize = sizeof(uint32_t);

void WriteFormat3(wex_Call* call, wex_Pickle pickle, wex_Error* err) {
  if (pickle.length < kHeaderSize) {
    Raise(err, kMarshal, marshal_minor::kBadVersion);
    return;
  }
  const Bytes bytes(pickle.bytes, pickle.length);
  const auto start = PackFields(pickle.length, kFirstByteOnWire, bytes[1], LoadBig<uint16_t>(&bytes[2]));
  if (TransportStream::Write(call, start, err)) Xdr::PutRun(call, bytes.subspan(kHeaderSize), err);
}

// The result is the caller's.
bool _w3ng_ConvertValue(wex_Pickle pickle, wex_Pickle* converted, wex_Error* err) {
  const char* uid = wex_PickleType(pickle, err);
  const wex_Type* type = uid ? wex_FindTypeByUID(uid, err) : nullptr;
  if (Failed(err)) return false;
  if (!type) return Raise(err, kInternal, internal_minor::kBroken);
  PickleWriter writer(kPickleFormat3);
  return writer.Begin(type, err) && TranscodePickle(writer.call(), pickle, type, err) &&
         writer.Finish(converted, err);
}

}  // namespace

void _w3ng_OutputPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* /*type*/, wex_Error* err) {
  if (PickleFormatOf(pickle.bytes[0]) == kPickleFormat3) return WriteFormat3(call, pickle, err);
  wex_Pickle converted = {};
  if (!_w3ng_ConvertValue(pickle, &converted, err)) return;
  const OwnedBytes owner(converted.bytes);
  WriteFormat3(call, converted, err);
}

// A pickle in another format is sized only once it is converted, so a message that carries one is sent as if
// nothing had been sized.
uint32_t _w3ng_SizeOfPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* /*type*/, wex_Error* err) {
  Succeed(err);
  if (PickleFormatOf(pickle.bytes[0]) == kPickleFormat3) return Xdr::SizeOfCounted(0, pickle.length, 0, err);
  LeaveUnsized(call);
  return 0;
}

wex_Boolean _w3ng_InputPickle(wex_Call* call, wex_Pickle* pickle, const wex_Type* /*type*/, wex_Error* err) {
  uint32_t length = 0;
  OwnedBytes bytes = Xdr::GetCounted(call, &length, 0, err);
  if (!bytes) return false;
  if (length < kHeaderSize || bytes[0] != kFirstByteOnWire)
    return Raise(err, kMarshal, marshal_minor::kBadVersion);
  bytes[0] = kFirstByte;
  *pickle = {length, bytes.release()};
  return true;
}

}  // namespace wex::w3ng
