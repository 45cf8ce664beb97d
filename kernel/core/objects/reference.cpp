/*
 * Builds and takes apart the percent-encoded texts that name objects and their contact addresses.
 * Encoding appends to a String that the caller supplies, so the parts of a reference are put
 * together in one buffer. Decoding goes through _wex_Decode, which reports marshal errors, and
 * DecodeReferencePart turns those into the inv_objref of the part being read. Contact info is
 * split at its separators first and decoded piece by piece afterwards, so an escaped separator
 * stays data.
 */
#include "core/objects/reference.h"

#include <algorithm>

#include "runtime/text.h"

namespace wex {
namespace {

constexpr size_t kEscapeLength = 3;

// Leaves out '%' and the separators '/', ';', '@' and '=', so an encoded part cannot be mistaken
// for the end of itself.
bool StandsForItself(char c) {
  return IsAlnum(c) || c == '$' || c == '.' || c == '+' || c == '-' || c == '_';
}

void _wex_EncodeInto(std::string_view bytes, String& text) { AppendEscaped(text, bytes, StandsForItself); }

// Decodes each stretch between '=' signs. The loop also runs when `start` equals the size, so an
// empty text gives one empty layer and "a=" gives "a" and an empty one.
OwnedTinfo ParseLayers(std::string_view text, wex_Error* err) {
  List<String> layers;
  for (size_t start = 0; start <= text.size();) {
    // Checked before the next layer is decoded, so a long list stops at the limit.
    if (layers.size() == kMaxLayers) return Raise(err, kInvObjref, inv_objref_minor::kUnknownTransport);
    const size_t end = std::min(text.find('=', start), text.size());
    std::optional<String> layer =
        DecodeReferencePart(text.substr(start, end - start), inv_objref_minor::kTransportInfo, err);
    if (!layer) return nullptr;
    layers.push_back(std::move(*layer));
    start = end + 1;
  }
  // The views point into `layers`, which must therefore outlive this call.
  return MakeTransportInfo(List<std::string_view>(layers.begin(), layers.end()), err);
}

}  // namespace

String _wex_Encode(std::string_view bytes) {
  String text;
  text.reserve(bytes.size());
  _wex_EncodeInto(bytes, text);
  return text;
}

std::optional<String> _wex_Decode(std::string_view text, wex_Error* err) {
  if (text.size() > kLongestReference) {
    Raise(err, kMarshal, marshal_minor::kTooLong);
    return std::nullopt;
  }
  String bytes;
  bytes.reserve(text.size());
  for (size_t escape; (escape = text.find('%')) != std::string_view::npos;) {
    // The length test comes first, so that the two digits are never read past the end. In "%41b"
    // the escape yields 'A' and leaves "b" for the next round.
    const int byte = text.size() - escape < kEscapeLength ? -1 : HexByte(text[escape + 1], text[escape + 2]);
    if (byte < 0) {
      Raise(err, kMarshal, marshal_minor::kBadEscape);
      return std::nullopt;
    }
    bytes.append(text.substr(0, escape)).push_back(static_cast<char>(byte));
    text.remove_prefix(escape + kEscapeLength);
  }
  bytes.append(text);
  Succeed(err);
  return bytes;
}

std::optional<String> DecodeReferencePart(std::string_view text, uint32_t minor, wex_Error* err) {
  std::optional<String> bytes = _wex_Decode(text, err);
  if (bytes && bytes->find('\0') == String::npos) return bytes;
  // Replaces the marshal error of a failed decode, and is the only error when the sole trouble is
  // a NUL.
  Raise(err, kInvObjref, minor);
  return std::nullopt;
}

void _wex_AddCinfo(String& cinfo, const char* pinfo, wex_TransportInfo tinfo) {
  if (!cinfo.empty()) cinfo += ';';
  _wex_EncodeInto(pinfo, cinfo);
  cinfo += '@';
  cinfo += _wex_StringifyTransportInfo(tinfo);
}

// Sets `*pinfo` only after everything asked for has parsed; a failure leaves it as it was.
bool _wex_ParseCinfo(std::string_view cinfo, OwnedString* pinfo, OwnedTinfo* tinfo, wex_Error* err) {
  // Without a ';' the whole text is the element. From "p@a=b;q@c" it takes "p@a=b".
  const std::string_view element = cinfo.substr(0, cinfo.find(';'));
  const size_t at = element.find('@');
  if (at == std::string_view::npos || cinfo.size() > kLongestReference)
    return Raise(err, kInvObjref, inv_objref_minor::kContactInfo);
  Succeed(err);
  OwnedString protocol;
  if (pinfo) {
    const auto text = DecodeReferencePart(element.substr(0, at), inv_objref_minor::kContactInfo, err);
    if (text) protocol = CopyString(*text, err);
  }
  if (tinfo && Ok(err)) *tinfo = ParseLayers(element.substr(at + 1), err);
  if (pinfo && Ok(err)) *pinfo = std::move(protocol);
  return Ok(err);
}

OwnedString _wex_FormSBHFromCinfo(std::string_view server_id, std::string_view instance_handle,
                                  std::string_view type_id, std::string_view cinfo, wex_Error* err) {
  String text = "wex:";
  _wex_EncodeInto(server_id, text);
  text += '/';
  _wex_EncodeInto(instance_handle, text);
  text += ';';
  _wex_EncodeInto(type_id, text);
  text += ';';
  // Contact info is appended as it is, because its parts are encoded already; encoding it again
  // would escape its separators.
  text += cinfo;
  return CopyString(text, err);
}

}  // namespace wex

using namespace wex;

char* wex_FormSBH(const char* server_id, const char* instance_handle, const char* type_id, const char* pinfo,
                  wex_TransportInfo tinfo, wex_Error* err) {
  if (!server_id || !instance_handle || !type_id || !pinfo || !tinfo)
    return Raise(err, kBadParam, bad_param_minor::kNull);
  String cinfo;
  _wex_AddCinfo(cinfo, pinfo, tinfo);
  return _wex_FormSBHFromCinfo(server_id, instance_handle, type_id, cinfo, err).release();
}
