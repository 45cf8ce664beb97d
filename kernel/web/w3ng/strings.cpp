// w3ng strings: plain counted bytes in the sender's default character set, or a flagged count with the
// character set in the first two of the bytes counted.
#include "web/w3ng/data_block.h"
#include "web/w3ng/values.h"

namespace wex::w3ng {
namespace {

constexpr uint32_t kFlaggedBit = 1U << 31;
constexpr uint32_t kCharsetSize = sizeof(uint16_t);
constexpr uint32_t kLongestString = kFlaggedBit - 1 - kCharsetSize;

bool WriteFlagged(wex_Call* call, std::string_view text, wex_Charset charset, wex_Error* err) {
  if (charset > UINT16_MAX) return Raise(err, kImpLimit, imp_limit_minor::kCharset);
  const auto count = static_cast<uint32_t>(kCharsetSize + text.size());
  constexpr std::array<uint8_t, sizeof(Xdr::Unit)> kZeros = {};
  return TransportStream::Write(call, PackFields(kFlaggedBit | count, static_cast<uint16_t>(charset)), err) &&
         TransportStream::Write(call, AsBytes(text), err) &&
         TransportStream::Write(call, Bytes(kZeros).first(Padding(count, kZeros.size())), err);
}

OwnedString ReadString(wex_Call* call, uint32_t* length, uint32_t limit, wex_Charset* charset,
                       wex_Error* err) {
  uint32_t word = 0;
  if (!Xdr::Get<uint32_t>(call, &word, err)) return nullptr;
  const uint32_t count = word & ~kFlaggedBit;
  *length = count;
  *charset = BlockOf(call).peer_charset;
  if (word & kFlaggedBit) {
    if (count < kCharsetSize) return Raise(err, kMarshal, marshal_minor::kBadMessage);
    uint16_t named = 0;
    if (!Xdr::Get<uint16_t>(call, &named, err)) return nullptr;
    *length -= kCharsetSize;
    *charset = static_cast<wex_Charset>(named);
  }
  if (ExceedsLimit(*length, limit)) return Raise(err, kMarshal, marshal_minor::kTooLong);
  OwnedBytes bytes = TransportStream::ReadBlock(call, *length, err);
  if (!bytes || !Xdr::SkipPadding(call, count, err)) return nullptr;
  return OwnedString(reinterpret_cast<char*>(bytes.release()));
}

// A string is plain in the character set that the connection has announced. A calling side announces its
// own before its first request, so that is the one that the request's strings will find.
bool IsPlain(const W3ngDataBlock& block, wex_Charset charset) {
  const wex_Charset own = block.initialized || block.incoming ? block.own_charset : kAnnouncedCharset;
  return charset != wex_charset_any && charset == own;
}

}  // namespace

bool WriteString(wex_Call* call, std::string_view text, uint32_t limit, wex_Error* err, wex_Charset charset) {
  if (text.size() > kLongestString) return Raise(err, kBadParam, bad_param_minor::kTooLong);
  return IsPlain(BlockOf(call), charset) ? Xdr::PutCounted(call, AsBytes(text), limit, err)
                                         : WriteFlagged(call, text, charset, err);
}

uint32_t SizeOfString(const wex_Call* call, uint32_t length, uint32_t limit, wex_Error* err,
                      wex_Charset charset) {
  if (length > kLongestString) return Raise(err, kBadParam, bad_param_minor::kTooLong);
  if (IsPlain(BlockOf(call), charset)) return Xdr::SizeOfCounted(0, length, limit, err);
  if (charset > UINT16_MAX) return Raise(err, kImpLimit, imp_limit_minor::kCharset);
  return Xdr::SizeOfRun(sizeof(uint32_t), kCharsetSize + length, err);
}

OwnedString ReadText(wex_Call* call, wex_Error* err) {
  uint32_t length = 0;
  wex_Charset charset = wex_charset_any;
  return ReadString(call, &length, kTextLimit, &charset, err);
}

void _w3ng_OutputString(wex_Call* call, const char* text, uint32_t length, uint32_t limit,
                        wex_Charset /*expected*/, wex_Charset actual, wex_Error* err) {
  WriteString(call, {text, length}, limit, err, actual);
}

uint32_t _w3ng_SizeOfString(wex_Call* call, const char* /*text*/, uint32_t length, uint32_t limit,
                            wex_Charset /*expected*/, wex_Charset actual, wex_Error* err) {
  return SizeOfString(call, length, limit, err, actual);
}

// The sender holds only a plain string to its limit, so the reader holds none to it.
void _w3ng_InputString(wex_Call* call, char** text, uint32_t* length, uint32_t /*limit*/,
                       wex_Charset /*expected*/, wex_Charset* actual, wex_Error* err) {
  *text = ReadString(call, length, 0, actual, err).release();
}

}  // namespace wex::w3ng
