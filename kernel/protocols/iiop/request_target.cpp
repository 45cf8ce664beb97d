/*
 * Reads the target of an incoming request and works out the type, method and object it addresses.
 * One RequestTarget serves request after request: Read takes in the key and operation, and the
 * finders then use facts kept beside each text. New text replaces its facts, and clears `run_at_`,
 * so that the encoded form of the old target cannot be matched again. Read must therefore succeed
 * before the finders are called. Misses are not kept, so a type, method or server match that was
 * not found is tried again on the next call.
 */
#include "protocols/iiop/request_target.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/objects/object.h"
#include "protocols/common/at_once.h"
#include "runtime/trace.h"

namespace wex {
namespace {

using FoundMethod = RequestTarget::FoundMethod;

constexpr char kTraceSubject[] = "_IIOP_InputObjectID:  instance";

constexpr std::string_view kAttributePrefix = "wex--prefix-idlAttribute-";

// Applied to both sides of a comparison, so a method named "get-size" answers "get_size". Names
// that differ only in "-" and "_" are the same here, and the first one in search order wins.
constexpr char OnWire(char character) { return character == '-' ? '_' : character; }

// Whether the method's name is `prefix` and then what travels as `operation`.
bool Answers(const wex_Method& method, std::string_view prefix, std::string_view operation) {
  // A method without a name can never be reached by an operation; the test also keeps a null out
  // of the string_view.
  if (!method.name) return false;
  const std::string_view name = method.name;
  return name.starts_with(prefix) &&
         std::ranges::equal(name.substr(prefix.size()), operation, {}, OnWire, OnWire);
}

// The type's own methods, and then its supertypes', depth first.
FoundMethod _IIOP_FindMethodInClassTree(wex_Class* type, std::string_view prefix,
                                        std::string_view operation) {
  if (!type) return {};
  for (wex_Method& method : type->methods) {
    if (Answers(method, prefix, operation)) return {type, &method};
  }
  // The first match ends the search, so the order of `supertypes` decides between two that have
  // the method. The type returned is the one whose own list holds it, not the one where the search
  // began.
  for (wex_Class* supertype : type->supertypes) {
    if (const FoundMethod found = _IIOP_FindMethodInClassTree(supertype, prefix, operation); found.method)
      return found;
  }
  return {};
}

// Outside the root type, an operation that begins with "_" is the accessor of an attribute.
FoundMethod _IIOP_FindMethodInClassOrRoot(wex_Class* type, std::string_view operation) {
  // The root comes first, so a type cannot take over the name of a root method, and a root method
  // whose name begins with "_" is found before any accessor.
  const FoundMethod in_root = _IIOP_FindMethodInClassTree(wex_rootClass, "", operation);
  if (in_root.method) return in_root;
  // The "_" stays part of what is compared: "_get_size" is answered by
  // "wex--prefix-idlAttribute-_get-size".
  return _IIOP_FindMethodInClassTree(type, operation.starts_with('_') ? kAttributePrefix : "", operation);
}

void TraceNoObject(const wex_Server* server, const String& instance_handle) {
  WEX_TRACE(kTraceIiop, "WEX(iiop:FindClassFromObjectKey):  no object in server <%s> with ih <%s>\n",
            server->id.get(), instance_handle.c_str());
}

// Where the message's next counted run is `known`, with a NUL after it if it is `terminated`, and lies whole
// in the transport's buffer, passes over it in place; otherwise reads nothing. A known key or operation was
// within its limit when it was first read.
bool SkipIfSame(CDRPacket& packet, std::string_view known, bool terminated) {
  const uint32_t padding = Padding(packet.cp_pos, sizeof(uint32_t));
  const uint32_t count = static_cast<uint32_t>(known.size()) + (terminated ? 1 : 0);
  // With cp_pos at 14 and a terminated "ping", this is 2 bytes of padding, 4 of count and 5 of
  // text, 11 in all. The sum is in 64 bits so that it cannot wrap.
  const uint64_t size = uint64_t{padding} + sizeof count + count;
  wex_Transport* transport = packet.cp_transport;
  // Both bounds matter: the buffer may hold less than the message, or go on past its end.
  if (packet.cp_pos + size > packet.cp_end || BufferedInput(transport) < size) return false;
  const uint8_t* counted = transport->tr_in_buff + transport->tr_in_next + padding;
  const uint8_t* run = counted + sizeof count;
  if (Load<uint32_t>(counted, packet.cp_byte_order) != count ||
      std::memcmp(run, known.data(), known.size()) != 0 || (terminated && run[known.size()] != '\0'))
    return false;
  // The transport's place and the packet's move together; later padding and end checks count from
  // cp_pos, while the bytes come from tr_in_next.
  transport->tr_in_next += static_cast<uint32_t>(size);
  packet.cp_pos += size;
  return true;
}

// Where the message goes on with `run`, which lies whole in the transport's buffer, passes over it; otherwise
// reads nothing.
bool SkipRun(CDRPacket& packet, std::string_view run) {
  wex_Transport* transport = packet.cp_transport;
  if (packet.cp_pos + run.size() > packet.cp_end || BufferedInput(transport) < run.size() ||
      std::memcmp(transport->tr_in_buff + transport->tr_in_next, run.data(), run.size()) != 0)
    return false;
  transport->tr_in_next += static_cast<uint32_t>(run.size());
  packet.cp_pos += run.size();
  return true;
}

}  // namespace

void _IIOP_EncodeTarget(std::string_view key, std::string_view operation, uint64_t start, std::endian order,
                        String& run) {
  // Pads by the place in the message, not in `run`. With `start` at 14 and a key of 5 bytes, the
  // count follows 2 zeros at 16, the key lies at 20 to 24, and the next count follows 3 zeros at
  // 28.
  const auto put_count = [&](size_t count) {
    run.append(Padding(start + run.size(), sizeof(uint32_t)), '\0');
    std::array<char, sizeof(uint32_t)> word;
    Store<uint32_t>(word.data(), static_cast<uint32_t>(count), order);
    run.append(word.data(), word.size());
  };
  run.clear();
  put_count(key.size());
  run.append(key);
  put_count(operation.size() + 1);
  run.append(operation).push_back('\0');
  // The empty principal is a count of 0 alone. A request with any other principal differs from
  // `run` here and is read part by part.
  put_count(0);
}

// The method must have a name. "wex--prefix-idlAttribute-_get-size" becomes "_get_size", which
// Answers matches again.
void _IIOP_OperationName(const wex_Method& method, String& operation) {
  std::string_view name = method.name;
  if (name.starts_with(kAttributePrefix)) name.remove_prefix(kAttributePrefix.size());
  operation.resize(name.size());
  std::ranges::transform(name, operation.begin(), OnWire);
}

RequestTarget::KeyFacts::KeyFacts(const String& key) : native(SplitNativeKey(key)) {
  if (!native) foreign_handle = ForeignHandle(_wex_Encode(key));
}

template <class Facts>
bool RequestTarget::ReadPart(CDRPacket& packet, Part<Facts>& part, bool terminated, wex_Error* err) {
  // Text and facts both stay as they are, and so does `run_at_`.
  if (MessagesAtOnce() && SkipIfSame(packet, part.text, terminated)) return true;
  if (!(terminated ? _cdr_get_string(packet, just_read_, err) : _cdr_get_field(packet, just_read_, err)))
    return false;
  // The same text may still come this way, for instance when it was split across two fills of the
  // buffer; its facts remain good.
  if (just_read_ == part.text) return true;
  // The swap leaves the old text in `just_read_`, to be overwritten by the next read.
  part.text.swap(just_read_);
  part.facts = Facts(part.text);
  run_at_.reset();
  return true;
}

bool RequestTarget::Read(CDRPacket& packet, wex_Error* err) {
  // Needed because the short road below returns true without any call that sets `err`.
  Succeed(err);
  const uint64_t start = packet.cp_pos;
  const Placing at = {Padding(start, sizeof(uint32_t)), packet.cp_byte_order};
  // The slow road reads the principal on its own, as its trace shows.
  principal_read_ = run_at_ == at && MessagesAtOnce() && SkipRun(packet, run_);
  if (principal_read_) return true;
  if (!ReadPart(packet, key_, /*terminated=*/false, err) ||
      !ReadPart(packet, operation_, /*terminated=*/true, err))
    return false;
  // True after either text changed, since an empty `run_at_` equals nothing, and also when the
  // same target comes at another alignment or in another byte order.
  if (run_at_ != at) {
    _IIOP_EncodeTarget(key_.text, operation_.text, start, at.order, run_);
    run_at_ = at;
  }
  return true;
}

wex_Class* RequestTarget::FindClassFromObjectKey(wex_Server* server) {
  KeyFacts& key = key_.facts;
  if (key.native) {
    if (!key.named_type) key.named_type = wex_FindClassFromID(key.native->type_id.data());
    return key.named_type;
  }
  WEX_TRACE(kTraceIiop, "WEX(iiop:FindClassFromObjectKey):  object key <%s> not an WEX object key\n",
            _IIOP_PrintableCopy(key_.text).c_str());
  // Held until the return, so the object's type is read under the lock. The result is not kept: a
  // foreign key is looked up anew for each request.
  const ServerLock entered(server, wex_rootClass);
  if (const wex_Object* object = _wex_FindObjectInServer(key.foreign_handle.c_str(), server))
    return object->type;
  TraceNoObject(server, key.foreign_handle);
  return nullptr;
}

bool RequestTarget::_IIOP_FindMethod(wex_Call* call, wex_Class* type) {
  OperationFacts& operation = operation_.facts;
  // The method depends on the type as well as the operation, so a new key with the same operation
  // searches again only if its type differs.
  if (type != operation.searched || !operation.found.method) {
    operation.found = _IIOP_FindMethodInClassOrRoot(type, operation_.text);
    operation.searched = type;
  }
  call->ca_intro_type = operation.found.intro_type;
  call->ca_method = operation.found.method;
  return operation.found.method != nullptr;
}

wex_Object* RequestTarget::FindObject(wex_Server* server, wex_Class* static_type, wex_Error* err) {
  KeyFacts& key = key_.facts;
  if (key.native) {
    if (!key.names_connection_server) key.names_connection_server = key.native->server_id == server->id.get();
    if (key.names_connection_server)
      return FindReceivedDiscriminant(server, key.native->instance_handle, static_type, err, kTraceSubject);
    WEX_TRACE(kTraceIncoming, "%s %s is for wrong server (not %s).\n",
              "_IIOP_InputObjectID:  incoming oid sid", key.native->server_id.data(), server->id.get());
    return Raise(err, kMarshal, marshal_minor::kWrongServer);
  }
  WEX_TRACE(kTraceIncoming, "_IIOP_InputObjectID:  incoming oid not an WEX object-key\n");
  wex_Object* object = FindDiscriminant(server, key.foreign_handle.c_str(), static_type, err, kTraceSubject);
  // A wrong type is reported as it is; any other failure becomes "wrong server".
  if (object || err->u.minor == inv_objref_minor::kWrongType) return object;
  TraceNoObject(server, key.foreign_handle);
  return Raise(err, kMarshal, marshal_minor::kWrongServer);
}

}  // namespace wex
