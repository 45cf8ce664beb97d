// w3ng:<server id>/<instance handle>;type=<type id>;cinfo=<contact info>
//
// The two keys may come in either order, and the type may be left out.
#include <wex/w3ng.h>

#include "core/objects/object.h"
#include "core/objects/reference.h"
#include "runtime/text.h"
#include "runtime/trace.h"
#include "web/w3ng/values.h"
#include "web/w3ng/w3ng.h"

namespace wex::w3ng {
namespace {

constexpr std::string_view kScheme = "w3ng:";
// Both limits count characters of the text as it arrives, before any decoding.
constexpr size_t kLongestName = 1023;
constexpr size_t kLongestKeys = 2047;

// Parsing.

// The parts as they stand in the text.
struct Url {
  // Views into the caller's text, still encoded, and valid no longer than that text is.
  std::string_view server_id;
  std::string_view instance_handle;
  std::string_view keys;
};

// Takes what comes before `stop` off the front of `text`, as far as a name may go.
std::string_view TakeName(std::string_view& text, char stop) {
  // Without a `stop`, find gives npos and the limit takes over. A name of 1024 characters is cut
  // to 1023, which leaves its last character where Split looks for the stop, so the URL is refused
  // rather than the name shortened.
  const std::string_view name = text.substr(0, std::min(text.find(stop), kLongestName));
  text.remove_prefix(name.size());
  return name;
}

// From "w3ng:srv/obj;type=T;cinfo=C" this makes "srv", "obj" and ";type=T;cinfo=C". The keys hold
// on to their leading semicolon because ValueOf searches for ";type=" and ";cinfo=" with it
// included.
std::optional<Url> Split(std::string_view text) {
  if (!text.starts_with(kScheme)) return std::nullopt;
  text.remove_prefix(kScheme.size());
  const std::string_view server_id = TakeName(text, '/');
  if (server_id.empty() || !text.starts_with('/')) return std::nullopt;
  text.remove_prefix(1);
  const std::string_view instance_handle = TakeName(text, ';');
  // Text may end right after the handle, which leaves the keys empty.
  if (instance_handle.empty() || !(text.empty() || text.starts_with(';'))) return std::nullopt;
  // Unlike a name, keys beyond the limit are cut off without an error, and they also end at the
  // first white space.
  text = text.substr(0, kLongestKeys);
  return Url{server_id, instance_handle, {text.begin(), std::ranges::find_if(text, IsSpace)}};
}

// For ";type=T;cinfo=C" and the key ";type=", the rest is "T;cinfo=C" and the value "T". A missing
// key gives nullopt, whereas a key with nothing after it gives an empty value.
std::optional<std::string_view> ValueOf(std::string_view keys, std::string_view key) {
  const size_t at = keys.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = keys.substr(at + key.size());
  return rest.substr(0, rest.find(';'));
}

// A part that nobody has asked for is not looked at.
bool DecodeIf(bool wanted, std::string_view text, String& part, wex_Error* err) {
  if (!wanted) return Succeed(err);
  std::optional<String> decoded = _wex_Decode(text, err);
  if (decoded) part = std::move(*decoded);
  return decoded.has_value();
}

bool Parse(const char* text, const ParserOutputs& outputs, wex_Error* err) {
  const std::optional<Url> url = Split(text);
  if (!url) return Raise(err, kInvObjref, inv_objref_minor::kBadUrl);
  ReferenceParts parts;
  // A URL that leaves the type out is taken to name the root class.
  const std::string_view type_id = ValueOf(url->keys, ";type=").value_or(wex_rootClass->unique_id);
  if (!DecodeIf(outputs.server_id != nullptr, url->server_id, parts.server_id, err) ||
      !DecodeIf(outputs.instance_handle != nullptr, url->instance_handle, parts.instance_handle, err) ||
      !DecodeIf(outputs.type_id != nullptr, type_id, parts.type_id.emplace(), err))
    return false;
  const std::optional<std::string_view> cinfo = ValueOf(url->keys, ";cinfo=");
  // Contact info may be missing as long as the caller has not asked for it.
  if (outputs.cinfo && !cinfo) return Raise(err, kInvObjref, inv_objref_minor::kContactInfo);
  // Unlike the other parts, this one is handed on as it stands in the text, without decoding.
  parts.cinfo = cinfo.value_or("");
  return outputs.Fill(parts, err);
}

// Forming, under the server's mutex.

bool IsW3ng(std::string_view pinfo) { return pinfo.starts_with("w3ng"); }

// Empty if the server cannot be reached through this protocol.
String ContactFor(const wex_Server& server) {
  // A surrogate has the one contact through which its server is known. A true server has its own
  // ports instead, and the first w3ng port in their order is used.
  if (!server.is_true) {
    const Contact& contact = server.contact;
    return IsW3ng(contact.pinfo.get()) ? EncodeContact(contact.pinfo.get(), contact.tinfo.get()) : "";
  }
  for (const wex_Port& port : server.ports) {
    if (IsW3ng(port.pinfo.get())) return EncodeContact(port.pinfo.get(), port.tinfo.get());
  }
  return {};
}

OwnedString FormUrl(wex_Object* object, wex_Error* err) {
  const char* server_id = object->server->id.get();
  const char* instance_handle = object->instance_handle.get();
  // A singleton's text is tested like a port's protocol info: one that begins with "w3ng" goes on
  // to get a URL, and one for another protocol is refused.
  if (const char* singleton = object->type->singleton; singleton && !IsW3ng(singleton)) {
    WEX_TRACE(kTraceW3ng, "wex_w3ng_URLOfObject:  can't form W3NG URL for singleton (%s) object %s/%s.\n",
              singleton, server_id, instance_handle);
    return Raise(err, kInvObjref, inv_objref_minor::kProtocolInfo);
  }
  const String cinfo = ContactFor(*object->server);
  if (cinfo.empty()) return Raise(err, kInvObjref, inv_objref_minor::kProtocolInfo);
  // The contact info goes in unchanged because EncodeContact has already percent-encoded its
  // layers; encoding it again would encode the escapes themselves. The other three parts are
  // encoded here, to be undone by DecodeIf.
  return CopyString(Format("w3ng:%s/%s;type=%s;cinfo=%s", _wex_Encode(server_id).c_str(),
                           _wex_Encode(instance_handle).c_str(),
                           _wex_Encode(wex_MstidOfObject(object)).c_str(), cinfo.c_str()),
                    err);
}

}  // namespace
}  // namespace wex::w3ng

using namespace wex;

wex_Boolean wex::_wex_w3ng_ParseSBH(const char* url, char** instance_handle, char** server_id, char** type_id,
                                    const char** cinfo, uint32_t* cinfo_length, wex_Boolean* cinfo_owned,
                                    wex_Error* err) {
  // A null output pointer for the server id, handle, type id or contact info tells Parse that the
  // part is not wanted.
  return w3ng::Parse(url, {instance_handle, server_id, type_id, cinfo, cinfo_length, cinfo_owned}, err);
}

char* wex_w3ng_URLOfObject(wex_Object* object, wex_Error* err) {
  // Must precede the lock, which is reached through the object.
  if (!object) return Raise(err, kBadParam, bad_param_minor::kNoObject);
  // Held while FormUrl reads the server's contact or ports. The text that comes back is the
  // caller's to free.
  const Lock lock(object->server->mutex.get());
  return w3ng::FormUrl(object, err).release();
}
