/*
 * Writes and reads the credentials and verifier of a Sun RPC request. When writing, a caller's
 * passport is searched for the preferred pickled identity, then for a Unix identity, and null
 * credentials are sent if neither will do. When reading, the flavour selects a reader that
 * consumes the body and adds an identity to the call's passport, and other flavours are skipped.
 * Every path must leave the stream just past the verifier, where the arguments begin.
 */
#include "protocols/sunrpc/credentials.h"

#include <cstdlib>
#include <optional>

#include "core/identities/passport.h"
#include "protocols/common/big_endian.h"
#include "protocols/sunrpc/unix_identity.h"
#include "runtime/trace.h"

namespace wex::sunrpc {
namespace {

constexpr uint32_t kWord = sizeof(uint32_t);
constexpr uint32_t kMaxHostName = 255;
constexpr uint32_t kMaxPickledPart = 65535;  // the type's name, or the pickle
constexpr uint32_t kUnixStamp = 1;
// Replaces an id above 65535. Cut to 16 bits, 65536 would become 0, which is root.
constexpr uint16_t kNobody = 65534;

// Writing.

uint32_t SizeOfCounted(Bytes run) { return static_cast<uint32_t>(kWord + RoundUp(run.size(), kWord)); }

// The braces reject at compile time an argument that could be narrowed. The 16-bit ids widen to a
// full word each.
template <class... Words>
bool WriteWords(wex_Call* call, wex_Error* err, Words... words) {
  return TransportStream::Write(call, PackFields(uint32_t{words}...), err);
}

bool WriteNullAuth(wex_Call* call, wex_Error* err) { return TransportStream::Write(call, NullAuth(), err); }

// Owns the pickle, but borrows the name from the registered identity type.
struct PickledIdentity {
  const char* type_name;
  OwnedBytes bytes;
  uint32_t length;
};

// Whatever stands in the way only means that other credentials are sent.
std::optional<PickledIdentity> PicklePreferredIdentity(const wex_Passport* passport) {
  const char* type_name = std::getenv("WEX_SUNRPC_PREFERRED_IDENTITY");
  if (!type_name) return std::nullopt;
  // A local error keeps a failure here out of the caller's `err`, since the request goes on with
  // other credentials.
  LocalError err;
  const wex_IdentityType* type = wex_FindIdentityTypeByName(type_name, &err);
  const wex_Identity* identity = type && type->it_pickle ? wex_FindIdentity(passport, type) : nullptr;
  if (!identity) return std::nullopt;
  uint8_t* bytes = nullptr;
  const uint32_t length = wex_PickleIdentity(identity, &bytes, 0, &err);
  if (Failed(&err)) return std::nullopt;
  return PickledIdentity{type->it_name, OwnedBytes(bytes), length};
}

// The body's size goes out ahead of its parts, so it has to count their length words and padding.
// A name of 5 bytes takes 4 + 8 and a pickle of 10 takes 4 + 12, which makes 28.
bool WritePickledCredentials(wex_Call* call, const PickledIdentity& identity, wex_Error* err) {
  const Bytes name = AsBytes(identity.type_name);
  const Bytes pickle(identity.bytes.get(), identity.length);
  return WriteWords(call, err, kAuthPickledIdentity, SizeOfCounted(name) + SizeOfCounted(pickle)) &&
         Xdr::PutCounted(call, name, kMaxPickledPart, err) &&
         Xdr::PutCounted(call, pickle, kMaxPickledPart, err);
}

const wex_SunRPCUnixIdentityInfo* UnixIdentityToSend(const wex_Passport* passport) {
  const wex_Identity* identity = wex_FindIdentity(passport, &wex_SunRPCAuthUnixIdentity_s);
  // The variable's presence is enough to suppress the identity, whatever its value.
  if (!identity || std::getenv("WEX_NO_SUNRPC_UNIX_AUTH")) return nullptr;
  const auto* info = static_cast<const wex_SunRPCUnixIdentityInfo*>(identity->data);
  return info->host_name && *info->host_name ? info : nullptr;
}

bool WriteUnixCredentials(wex_Call* call, const wex_SunRPCUnixIdentityInfo& info, wex_Error* err) {
  constexpr uint32_t kFixedWords = 4;  // the stamp, the two ids and the count of groups
  const Bytes host_name = AsBytes(info.host_name);
  // Flavour and size are outside the body, but the stamp is inside. A host name of 3 bytes and two
  // groups give 8 + (4 + 2) * 4 = 32.
  const uint32_t body_size = SizeOfCounted(host_name) + (kFixedWords + info.group_count) * kWord;
  return WriteWords(call, err, kAuthUnix, body_size, kUnixStamp) &&
         Xdr::PutCounted(call, host_name, kMaxHostName, err) &&
         WriteWords(call, err, info.uid, info.gid, info.group_count) &&
         std::all_of(info.groups, info.groups + info.group_count,
                     [&](uint16_t group) { return Xdr::Put<uint32_t>(call, group, err); });
}

// The choice is made before any word is written. Once a kind is chosen, a failure to write it
// fails the request, because part of it may already be in the message; _sunrpc_StartRequest then
// abandons that message.
bool WriteCredentials(wex_Call* call, wex_Error* err) {
  if (!SendsNullCredentials(*call)) {
    const wex_Passport* passport = call->ca_caller;
    if (const auto pickled = PicklePreferredIdentity(passport))
      return WritePickledCredentials(call, *pickled, err);
    if (const auto* info = UnixIdentityToSend(passport)) return WriteUnixCredentials(call, *info, err);
  }
  return WriteNullAuth(call, err);
}

// Reading.

bool AddCallerIdentity(wex_Call* call, OwnedIdentity identity, wex_Error* err) {
  // A call without a passport gets an empty one with its first identity.
  if (!call->ca_caller) call->ca_caller = wex_CreatePassport(nullptr, err);
  if (!call->ca_caller || !wex_AddIdentity(call->ca_caller, identity.get(), err)) return false;
  // Released once the passport has accepted it; until then a failure leaves the identity with its
  // owner here, which frees it.
  identity.release()->owned_by_passport = true;
  return true;
}

// Cutting an id to its low bits could make it somebody else's, even root's.
uint16_t NarrowId(uint32_t id) { return id > UINT16_MAX ? kNobody : static_cast<uint16_t>(id); }

Owned<wex_SunRPCUnixIdentityInfo> ReadUnixIdentityInfo(wex_Call* call, wex_Error* err) {
  uint32_t body_size = 0, stamp = 0, name_length = 0, uid = 0, gid = 0, group_count = 0;
  if (!ReadFields(call, std::tie(body_size, stamp), err)) return nullptr;
  const OwnedString host_name = Xdr::GetText(call, &name_length, kMaxHostName, err);
  if (!host_name || !ReadFields(call, std::tie(uid, gid), err)) return nullptr;
  // This bound also keeps the multiplication below within 32 bits: 65535 groups take 262140 bytes.
  if (!Xdr::GetCount(call, &group_count, UINT16_MAX, err)) return nullptr;
  const OwnedBytes groups = Xdr::GetRun(call, group_count * kWord, err);
  if (!groups) return nullptr;

  auto info = NewUnixIdentityInfo(NarrowId(uid), NarrowId(gid), host_name.get(), group_count, err);
  if (!info) return nullptr;
  // Each group is a full big-endian word on the wire but 16 bits in the info.
  for (size_t i = 0; i < group_count; ++i) info->groups[i] = NarrowId(LoadBig<uint32_t>(&groups[i * kWord]));
  return info;
}

// Serves flavours without a reader: both bodies are passed over by their counts, and the passport
// stays as it was.
bool SkipCredentialsAndVerifier(wex_Call* call, uint32_t flavour, wex_Error* err) {
  uint32_t body_size = 0, verifier_size = 0;
  if (!Xdr::SkipCounted(call, &body_size, err) || !SkipVerifier(call, &verifier_size, err)) return false;
  WEX_TRACE(kTraceAuthentication,
            "ReadCredentialsAndVerifier:  flavour %u, %u bytes of credentials, %u of verifier.\n", flavour,
            body_size, verifier_size);
  return true;
}

}  // namespace

bool ReadUnixCredentials(wex_Call* call, wex_Error* err) {
  Owned<wex_SunRPCUnixIdentityInfo> info = ReadUnixIdentityInfo(call, err);
  if (!info) return false;
  // Traced before `info` gives up its pointer to the new identity.
  WEX_TRACE(kTraceAuthentication,
            "ReadCredentialsAndVerifier:  UNIX user %u, group %u on \"%s\", %u groups.\n", info->uid,
            info->gid, info->host_name, info->group_count);
  OwnedIdentity identity = NewIdentity(&wex_SunRPCAuthUnixIdentity_s, info.release(), err);
  return identity && AddCallerIdentity(call, std::move(identity), err);
}

bool ReadPickledCredentials(wex_Call* call, wex_Error* err) {
  uint32_t body_size = 0, name_length = 0, length = 0;
  if (!Xdr::Get<uint32_t>(call, &body_size, err)) return false;
  const OwnedString type_name = Xdr::GetText(call, &name_length, kMaxPickledPart, err);
  if (!type_name) return false;
  const OwnedBytes pickle = Xdr::GetCounted(call, &length, kMaxPickledPart, err);
  if (!pickle) return false;

  // An unknown type is no failure, so its error is kept apart from `err`. The body has been
  // consumed by now, and returning true lets the caller go on to the verifier.
  LocalError not_found;
  const wex_IdentityType* type = wex_FindIdentityTypeByName(type_name.get(), &not_found);
  WEX_TRACE(kTraceAuthentication, "ReadCredentialsAndVerifier:  pickled identity of type \"%s\"%s.\n",
            type_name.get(), type ? "" : ", which is unknown here");
  if (!type || !type->it_unpickle) return true;
  OwnedIdentity identity(wex_UnpickleIdentity(type, pickle.get(), length, err));
  // An unpickler may give no identity without reporting an error; the request then proceeds
  // without it.
  return identity ? AddCallerIdentity(call, std::move(identity), err) : Ok(err);
}

bool WriteCredentialsAndVerifier(wex_Call* call, wex_Error* err) {
  return WriteCredentials(call, err) && WriteNullAuth(call, err);
}

bool ReadCredentialsAndVerifierSlowly(wex_Call* call, wex_Error* err) {
  uint32_t flavour = 0, verifier_size = 0;
  if (!Xdr::Get<uint32_t>(call, &flavour, err)) return false;
  // The flavour word has been taken here, so a reader starts at the body's size and must stop
  // right before the verifier.
  const IdentityReader read = ReaderOf(flavour);
  if (!read) return SkipCredentialsAndVerifier(call, flavour, err);
  return read(call, err) && SkipVerifier(call, &verifier_size, err);
}

// Used for requests and, by ReadAcceptedReply, for replies. The verifier's flavour is read just to
// step over it.
bool SkipVerifier(wex_Call* call, uint32_t* length, wex_Error* err) {
  uint32_t flavour = 0;
  return Xdr::Get<uint32_t>(call, &flavour, err) && Xdr::SkipCounted(call, length, err);
}

}  // namespace wex::sunrpc
