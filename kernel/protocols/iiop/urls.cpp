// The URLs that name a CORBA object by address and key: "iiop:" and "iioploc:".
#include "protocols/iiop/urls.h"

#include <algorithm>
#include <charconv>

#include "protocols/iiop/iiop.h"
#include "protocols/iiop/object_key.h"
#include "runtime/text.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr uint32_t kDefaultPort = 9999;

// Takes what stands before `separator` off `text`, with the separator. Nothing if there is none.
std::optional<std::string_view> TakeUpTo(char separator, std::string_view& text) {
  // Leaves `text` untouched when the separator is missing, so callers can go on to parse the whole
  // of it. With ',' and "a:1,b:2" it returns "a:1" and leaves "b:2".
  const size_t end = text.find(separator);
  if (end == std::string_view::npos) return std::nullopt;
  return std::exchange(text, text.substr(end + 1)).substr(0, end);
}

// The whole text must be digits: "80x" stops early, an empty text has no number, and a value
// beyond 32 bits is out of range. All three give false.
bool ParseDecimal(std::string_view digits, uint32_t& number) {
  const char* end = digits.data() + digits.size();
  const std::from_chars_result result = std::from_chars(digits.data(), end, number);
  return result.ec == std::errc() && result.ptr == end;
}

// <host>:<port>
bool ParseHostAndPort(std::string_view text, IiopAddress& address) {
  address.host = TakeUpTo(':', text).value_or("");
  return address.HasPlainHost() && ParseDecimal(text, address.port);
}

// [<major>.<minor>@]<host>[:<port>]
bool ParseAddress(std::string_view text, IiopAddress& address) {
  if (std::optional<std::string_view> version = TakeUpTo('@', text)) {
    // A version without a '.' leaves the major part empty, which ParseDecimal refuses. Without an
    // '@' the address keeps the version it was constructed with.
    const std::string_view major = TakeUpTo('.', *version).value_or("");
    if (!ParseDecimal(major, address.major) || !ParseDecimal(*version, address.minor)) return false;
  }
  // The default port stands in only when there is no ':'; "host:" with nothing after it is
  // refused.
  if (text.find(':') != std::string_view::npos) return ParseHostAndPort(text, address);
  address.host = text;
  address.port = kDefaultPort;
  return address.HasPlainHost();
}

bool ParseAddresses(std::string_view text, List<IiopAddress>& addresses) {
  while (const std::optional<std::string_view> address = TakeUpTo(',', text)) {
    if (!ParseAddress(*address, addresses.emplace_back())) return false;
  }
  // What follows the last comma, or the whole text if there is none. So on success the list has at
  // least one entry, which the callers of front() and back() rely on.
  return ParseAddress(text, addresses.emplace_back());
}

// Every address is a contact, and the last one names the server. The key keeps the escapes it came with.
ReferenceParts ForeignLocation(std::string_view key, std::string_view key_text, List<IiopAddress> addresses) {
  const IiopAddress& last = addresses.back();
  // Built before the loop below, which narrows the ports in place; `last` refers into the same
  // list.
  ReferenceParts parts = {
      .instance_handle = ForeignHandle(key_text),
      .server_id = ForeignServerId(key, last.Pinfo(), last.host, ServerIdSeed(last.port))};
  for (IiopAddress& address : addresses) {
    WEX_TRACE(kTraceIiop, "_wex_IIOP_ParseIIOPLoc:  cinfo:  IIOP %u.%u at %s:%u\n", address.major,
              address.minor, address.host.c_str(), address.port);
    // Done before Contact, so the contact text carries the 16-bit port, while the trace above
    // shows the number as parsed.
    address.port = static_cast<uint16_t>(address.port);
    if (!parts.cinfo.empty()) parts.cinfo += ';';
    parts.cinfo += address.Contact(key_text);
  }
  return parts;
}

}  // namespace

std::optional<IiopUrl> SplitUrl(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  const std::string_view addresses = TakeUpTo('/', text).value_or("");
  const std::string_view key_text(text.begin(), std::find_if(text.begin(), text.end(), IsSpace));
  if (addresses.empty() || key_text.empty()) return std::nullopt;
  return IiopUrl{addresses, key_text};
}

// Takes either spelling of the prefix, then exactly one address with a port and no version.
// `parts` is written only on success.
bool _wex_IIOP_ParseIIOPURL(const char* text, ReferenceParts& parts, wex_Error* err) {
  std::optional<IiopUrl> url = SplitUrl(text, "iiop:1.0//");
  if (!url) url = SplitUrl(text, "iiop1.0://");
  IiopAddress address;
  if (!url || !ParseHostAndPort(url->addresses, address))
    return Raise(err, kInvObjref, inv_objref_minor::kBadUrl);
  const std::optional<String> key = _wex_Decode(url->key_text, err);
  if (!key) return false;
  if (const std::optional<NativeKey> native = SplitNativeKey(*key)) {
    // A native key already names its server and object, so the URL adds only where to reach them.
    parts = NativeReference(*native, {address.host, static_cast<uint16_t>(address.port)});
  } else {
    parts = ForeignReference(url->key_text, address);  // in this form a foreign key has no escapes
  }
  return true;
}

bool _wex_IIOP_ParseIIOPLoc(const char* text, ReferenceParts& parts, wex_Error* err) {
  const std::optional<IiopUrl> url = SplitUrl(text, "iioploc://");
  if (!url) return Raise(err, kInvObjref, inv_objref_minor::kBadUrl);
  WEX_TRACE(kTraceIiop, "_wex_IIOP_ParseIIOPLoc:  addresses are <%s>, key is <%s>\n",
            String(url->addresses).c_str(), String(url->key_text).c_str());
  // The key is decoded before the addresses are parsed, so if both are bad the key's error is the
  // one reported.
  const std::optional<String> key = _wex_Decode(url->key_text, err);
  if (!key) return false;
  List<IiopAddress> addresses;
  if (!ParseAddresses(url->addresses, addresses)) {
    WEX_TRACE(kTraceIiop, "_wex_IIOP_ParseIIOPLoc:  bad cinfo in URL <%s>\n", text);
    return Raise(err, kInvObjref, inv_objref_minor::kContactInfo);
  }
  const std::optional<NativeKey> native = SplitNativeKey(*key);
  // A native reference uses the first address only; a foreign one takes the whole list, which is
  // moved only on that branch.
  parts = native ? NativeReference(*native, addresses.front())
                 : ForeignLocation(*key, url->key_text, std::move(addresses));
  return true;
}

}  // namespace wex
