// From objects to IORs. Ours have a native profile, an IIOP profile and a profile of code sets, in that
// order.
#include <charconv>

#include "core/objects/object.h"
#include "protocols/iiop/giop.h"
#include "protocols/iiop/iiop.h"
#include "protocols/iiop/ior.h"

namespace wex {
namespace {

// Room for what a profile holds besides its longest field.
constexpr uint32_t kProfileOverhead = 64;

// It outlasts changes of the server's contact info: a message may have been sized with it and not yet
// written.
struct KeptIOR final : Attachment {
  explicit KeptIOR(IIOPIOR kept) : ior(MustNewShared<IIOPIOR>(std::move(kept))) {}

  SharedIOR ior;
};

// Every profile of ours has the version after its byte order, even where the standard has padding.
template <class Writer>
bool AddProfile(IIOPIOR& ior, uint32_t tag, size_t longest_field, Writer write, wex_Error* err) {
  // The capacity follows from the one field of variable length: a handle of 100 bytes asks for
  // 164. If the version or `write` fails, `ior` is left as it was.
  std::optional<ByteBuffer> body = Encapsulate(
      longest_field + kProfileOverhead,
      [&](CDRPacket& packet) { return PutVersion(packet, err) && write(packet); }, err);
  if (!body) return false;
  // ReadProfile accepts bodies up to kMaxFieldLength, so a longer one would be unreadable even to
  // this kernel.
  if (body->size() > kMaxFieldLength) return Raise(err, kBadParam, bad_param_minor::kTooLong);
  ior.profiles.push_back({tag, std::move(*body)});
  return true;
}

bool _IIOP_AddNativeProfile(std::string_view handle, IIOPIOR& ior, wex_Error* err) {
  const auto write = [&](CDRPacket& packet) { return _cdr_put_string(packet, handle, err); };
  return AddProfile(ior, kTagNative, handle.size(), write, err);
}

bool _IIOP_AddCodeSetsProfile(IIOPIOR& ior, wex_Error* err) {
  constexpr uint32_t kComponents = 1;
  constexpr uint32_t kConverters = 0;
  // The order is the one that ReadOffer expects, first for narrow and then for wide characters:
  // the native code set, then the number of converters, here 0, so no list follows.
  static constexpr auto kComponent = Encapsulated(kCodeSetLatin1, kConverters, kCodeSetUcs2, kConverters);
  const auto write = [&](CDRPacket& packet) {
    return _cdr_put<uint32_t>(packet, kComponents, err) && _cdr_put<uint32_t>(packet, TAG_CODE_SETS, err) &&
           _cdr_put_counted_bytes(packet, kComponent, err);
  };
  return AddProfile(ior, TAG_MULTIPLE_COMPONENTS, kComponent.size(), write, err);
}

// From a last layer "tcp_<host>_<port>", which more may follow.
std::optional<IiopAddress> TcpAddress(wex_TransportInfo tinfo) {
  constexpr std::string_view kPrefix = "tcp_";
  std::string_view layer;
  while (tinfo && *tinfo) layer = *tinfo++;
  // The search starts past the prefix, or it would find the underscore in "tcp_" itself. For
  // "tcp_box_9000" it yields 7, so the host is the three characters from 4 and the port is read
  // from 8. A null or empty `tinfo` leaves `layer` empty, which the next line turns away.
  const size_t host_end = layer.find('_', kPrefix.size());
  if (!layer.starts_with(kPrefix) || host_end == std::string_view::npos) return std::nullopt;
  IiopAddress address = {String(layer.substr(kPrefix.size(), host_end - kPrefix.size()))};
  // from_chars stops at the first character that is no digit, so "9000_x" still gives 9000; a
  // missing number or one too large for the field sets `ec`.
  const auto port = std::from_chars(layer.data() + host_end + 1, layer.data() + layer.size(), address.port);
  if (address.host.empty() || port.ec != std::errc()) return std::nullopt;
  return address;
}

std::optional<String> ObjectKey(const NativeKey& object, wex_Error* err) {
  if (IsForeignHandle(object.instance_handle)) return _wex_Decode(EncodedKeyOf(object.instance_handle), err);
  String key;
  FormNativeKey(object, key);
  return key;
}

bool _IIOP_AddIIOPProfile(const NativeKey& object, std::string_view pinfo, wex_TransportInfo tinfo,
                          IIOPIOR& ior, wex_Error* err) {
  if (!pinfo.starts_with(kIiopPinfo) && !IsBarePinfo(pinfo))
    return Raise(err, kInvObjref, inv_objref_minor::kProtocolInfo);
  const std::optional<IiopAddress> address = TcpAddress(tinfo);
  if (!address) return Raise(err, kInvObjref, inv_objref_minor::kTransportInfo);
  const std::optional<String> key = ObjectKey(object, err);
  const auto write = [&](CDRPacket& packet) {
    return _cdr_put_string(packet, address->host, err) && _cdr_put<uint16_t>(packet, address->port, err) &&
           _cdr_put_counted_bytes(packet, AsBytes(*key), err);
  };
  // `write` dereferences `key`, so the test of `key` has to come first; without a key, `err` is as
  // ObjectKey left it.
  return key && AddProfile(ior, TAG_INTERNET_IOP, key->size(), write, err);
}

struct IiopContact {
  const char* pinfo = nullptr;  // null when there is none
  wex_TransportInfo tinfo = nullptr;
  OwnedString parsed_pinfo;  // what the two point to, for a surrogate
  OwnedTinfo parsed_tinfo;
};

// Success with a null `pinfo` means that no IIOP contact was found. Ports are looked at first, and
// what they yield is borrowed from the port, so the server must not drop it while `contact` is in
// use.
bool _IIOP_FindIIOPContact(const wex_Server& server, IiopContact& contact, wex_Error* err) {
  constexpr std::string_view kName = "iiop";
  for (const wex_Port& port : server.ports) {
    if (!std::string_view(port.pinfo.get()).starts_with(kName)) continue;
    contact = {port.pinfo.get(), port.tinfo.get()};
    return Succeed(err);
  }
  // For a true server the ports alone count, so an empty text ends the search below. Otherwise
  // contacts are separated by semicolons: in "x;iiop" the first pass finds the mark at 1, drops
  // two characters and leaves "iiop".
  std::string_view cinfo = server.is_true ? std::string_view() : server.cinfo;
  while (!cinfo.starts_with(kName)) {
    const size_t end = cinfo.find(';');
    if (end == std::string_view::npos) return Succeed(err);
    cinfo.remove_prefix(end + 1);
  }
  if (!_wex_ParseCinfo(cinfo, &contact.parsed_pinfo, &contact.parsed_tinfo, err)) return false;
  contact.pinfo = contact.parsed_pinfo.get();
  contact.tinfo = contact.parsed_tinfo.get();
  return true;
}

// The code sets go with the IIOP profile: without a contact neither is added. A foreign object
// gets no native profile. A failure at any step discards the whole IOR, so callers do not see one
// with a profile missing.
std::optional<IIOPIOR> Assemble(const NativeKey& object, std::string_view handle, const IiopContact& contact,
                                wex_Error* err) {
  IIOPIOR ior = {String(object.type_id)};
  if (!_IIOP_Initialize(err)) return std::nullopt;
  if (!IsForeignHandle(object.instance_handle) && !_IIOP_AddNativeProfile(handle, ior, err))
    return std::nullopt;
  if (!contact.pinfo) return ior;
  if (!_IIOP_AddIIOPProfile(object, contact.pinfo, contact.tinfo, ior, err)) return std::nullopt;
  if (!_IIOP_AddCodeSetsProfile(ior, err)) return std::nullopt;
  return ior;
}

std::optional<IIOPIOR> _IIOP_FormIOR(wex_Object* object, wex_Error* err) {
  const wex_Server& server = *object->server;
  const char* handle = wex_SBHOfObject(object);
  if (!handle) {
    Raise(err, kInternal, internal_minor::kBroken);
    return std::nullopt;
  }
  const NativeKey names = {wex_MstidOfObject(object), server.id.get(), object->instance_handle.get()};
  OwnedString formed;  // for a surrogate whose handle is the URL or IOR text that it was made from
  if (!IsNativeHandleText(handle)) {
    formed = _wex_FormSBHFromCinfo(names.server_id, names.instance_handle, names.type_id, server.cinfo, err);
    if (!formed) return std::nullopt;
    handle = formed.get();
  }
  IiopContact contact;
  if (!_IIOP_FindIIOPContact(server, contact, err)) return std::nullopt;
  return Assemble(names, handle, contact, err);
}

}  // namespace

// Clears `err` first, so a kept IOR reports success. A failure stores nothing, and the next call
// tries again.
SharedIOR IOROfObject(wex_Object* object, wex_Error* err) {
  Succeed(err);
  if (!object->attachment) {
    std::optional<IIOPIOR> ior = _IIOP_FormIOR(object, err);
    if (!ior) return nullptr;
    object->attachment = MustNew<KeptIOR>(std::move(*ior));
  }
  // The cast relies on the attachment being a KeptIOR, the type that both assignments in this file
  // store. The caller gets a share of the record, not a reference into the object.
  return static_cast<const KeptIOR&>(*object->attachment).ior;
}

void _IIOP_KeepReceivedIOR(wex_Object* object, IIOPIOR ior) {
  if (!object->server->is_true && !object->attachment) object->attachment = MustNew<KeptIOR>(std::move(ior));
}

std::optional<ByteBuffer> _IIOP_CDROfObject(wex_Object* object, wex_Error* err) {
  const Lock lock(object->server->mutex.get());
  const SharedIOR ior = IOROfObject(object, err);
  if (!ior) return std::nullopt;
  // Sizing starts behind the byte-order flag, where the IOR itself will start, so that alignment
  // padding is counted as it will be written. SizeOfIOR moves cp_pos on to the full size, flag
  // included, which Encapsulate then gets.
  CDRPacket sizing = {.cp_pos = sizeof kLittleEndianFlag};
  SizeOfIOR(sizing, *ior);
  const auto write = [&](CDRPacket& packet) { return WriteIOR(packet, *ior, err); };
  return Encapsulate(sizing.cp_pos, write, err);
}

std::optional<IIOPIOR> _IIOP_FormRelocatedIOR(const NativeKey& object, const char* pinfo,
                                              wex_TransportInfo tinfo, wex_Error* err) {
  // The names go over without lengths, so each must end in a NUL. `pinfo` must not be null,
  // because a string_view is made of it below.
  const OwnedString handle(wex_FormSBH(object.server_id.data(), object.instance_handle.data(),
                                       object.type_id.data(), pinfo, tinfo, err));
  if (!handle) return std::nullopt;
  const bool speaks_iiop = std::string_view(pinfo).starts_with(kIiopPinfo);
  return Assemble(object, handle.get(), {speaks_iiop ? pinfo : nullptr, tinfo}, err);
}

}  // namespace wex
