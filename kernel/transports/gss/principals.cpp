/*
 * Translates between the kernel's texts and the library's OIDs, names and credentials. A text for
 * a mechanism or name space goes through figureOID, which either has the library parse it or looks
 * it up in a fixed table, and the resulting Oid remembers which, since only a parsed one may be
 * released. StringToNameT and NameTToString build on this for whole principals, and the two public
 * functions at the end wrap them for callers outside.
 */
#include "transports/gss/principals.h"

#include <algorithm>
#include <array>

#include "runtime/text.h"
#include "runtime/trace.h"

namespace wex::gss {
namespace {

struct NamedOid {
  std::string_view name;
  gss_OID oid;
};

// The OID 1.3.6.1.4.1.32473.<kArc>, of something that the kernel can name and the library does not carry.
template <uint8_t kArc>
struct Reserved {
  // Static storage, one copy for each arc, so the tables below can hold pointers that stay good
  // for the life of the process.
  static constinit inline std::array<uint8_t, 9> bytes = {0x2B, 0x06, 0x01, 0x04, 0x01,
                                                          0x81, 0xFD, 0x59, kArc};
  static constinit inline gss_OID_desc oid = {bytes.size(), bytes.data()};
};

constexpr uint8_t kSslArc = 2;
constexpr uint8_t kX509Arc = 4;

// Names must match in full and in case.
constexpr NamedOid kSchemes[] = {
    {"Palow.WEX.GSS.SSL", &Reserved<kSslArc>::oid},
    {"Palow.WEX.GSS.NIL", &wexgssmech_nil_OID},
};

constexpr NamedOid kNamespaces[] = {
    {"Palow.WEX.GSS.X509", &Reserved<kX509Arc>::oid},
    {"Palow.WEX.GSS.RFC822", &wexgssns_rfc822_OID},
};

Oid ParseOid(std::string_view text) {
  const gss_buffer_desc input = Describe(AsBytes(text));
  gss_OID oid = nullptr;
  if (const Status status = Invoke(gss_str_to_oid, &input, &oid); status.failed()) {
    WEX_TRACE(kTraceSecurity, "gss:  gss_str_to_oid failed with %s (%u)\n",
              _gss_StatusString(status.major).c_str(), status.minor);
  }
  // Null after a failure, which is traced but raises no error; the callers decide what a missing
  // OID means. The default releaser gives a parsed OID back to the library.
  return Oid(oid);
}

Oid figureOID(std::string_view text, std::span<const NamedOid> table) {
  // A text of 99 characters is still looked at, one of 100 is not.
  if (text.empty() || text.size() > kMaxOidText) return nullptr;
  if (text.front() == '{' || IsDigit(text.front())) return ParseOid(text);
  const auto row = std::ranges::find(table, text, &NamedOid::name);
  // A name that is not in the table gives null, for which unique_ptr never calls the releaser.
  return {row == table.end() ? nullptr : row->oid, {.from_table = true}};
}

// Passes the OID through unchanged, and returns early so that nothing is formatted when tracing is
// off.
Oid Traced(const char* procedure, std::string_view text, Oid oid) {
  if (!Tracing(kTraceSecurity)) return oid;
  wex_DebugPrintfIntro("(gss:%s):  oid for %s is", procedure, String(text).c_str());
  for (const uint8_t byte : oid ? BytesOf(*oid) : Bytes()) wex_DebugPrintfCont(" %2.2x", byte);
  wex_DebugPrintfFin(oid ? "\n" : " NIL\n");
  return oid;
}

Oid figureNamespace(std::string_view text) {
  return Traced("figureNamespace", text, figureOID(text, kNamespaces));
}

}  // namespace

void OidReleaser::operator()(gss_OID oid) const {
  if (!from_table) Invoke(gss_release_oid, &oid);
}

Oid figureScheme(std::string_view text) { return Traced("figureScheme", text, figureOID(text, kSchemes)); }

Name StringToNameT(const char* principal, wex_Error* err) {
  if (!principal) return Raise(err, kBadParam, bad_param_minor::kNull);
  const std::string_view text = principal;
  // The first colon divides the text, so the name may hold more of them:
  // "Palow.WEX.GSS.RFC822:a:b" gives the name "a:b". A text without a colon is refused as a bad
  // name.
  const size_t colon = text.find(':');
  const Oid name_space = colon == std::string_view::npos ? nullptr : figureNamespace(text.substr(0, colon));
  if (!name_space) {
    WEX_TRACE(kTraceSecurity, "(gss:StringToNameT):  Can't find namespace OID for <%s>\n", principal);
    return _gss_RaiseGSSError({GSS_S_BAD_NAME}, err);
  }
  const gss_buffer_desc input = Describe(AsBytes(text.substr(colon + 1)));
  Name name;
  // On failure `name` stays null and `err` tells why, so callers need only test the result.
  Check(Invoke(gss_import_name, &input, name_space.get(), name.address()),
        "(gss:StringToNameT):  gss_import_name()", err);
  return name;
}

OwnedString NameTToString(gss_name_t name, wex_Error* err) {
  Buffer display;
  // Points to the library's own static storage and must not be released, unlike the two buffers.
  gss_OID name_space = nullptr;
  Buffer dotted;
  if (!Check(Invoke(gss_display_name, name, &display, &name_space),
             "(gss:NameTToString):  gss_display_name()", err) ||
      !Check(Invoke(gss_oid_to_str, name_space, &dotted), "(gss:NameTToString):  gss_oid_to_str()", err)) {
    return nullptr;
  }
  // The sizeof is 2, for the colon and the final NUL.
  OwnedString principal = Allocate<char>(dotted.length + display.length + sizeof ":", err);
  if (!principal) return nullptr;
  char* end = std::ranges::copy(dotted.text(), principal.get()).out;
  *end++ = ':';
  *std::ranges::copy(display.text(), end).out = '\0';
  return principal;
}

}  // namespace wex::gss

using namespace wex;
using namespace wex::gss;

char* wex_GSSNameToString(gss_name_t name, wex_Error* err) {
  OwnedString principal = NameTToString(name, err);
  // The name is consumed only on success; after a failure it is still the caller's to release. The
  // call clears just this function's copy of the handle, so the caller must not use its own again.
  if (principal) Invoke(gss_release_name, &name);
  return principal.release();
}

gss_cred_id_t wex_AcquireGSSCredForName(const char* principal, uint32_t lifetime, gss_const_OID mechanism,
                                        wex_Boolean accept, wex_Error* err) {
  const Name name = StringToNameT(principal, err);
  if (!name) return nullptr;
  OidSet mechanisms;
  gss_cred_id_t credential = nullptr;
  // The steps share one status: the first to fail skips the rest, and its status is what reaches
  // `err`. The set gets its own copy of the mechanism and is released on return.
  Status status = Invoke(gss_create_empty_oid_set, mechanisms.address());
  if (!status.failed()) status = Invoke(gss_add_oid_set_member, mechanism, mechanisms.address());
  if (!status.failed()) {
    status = Invoke(gss_acquire_cred, name.get(), lifetime, mechanisms.get(),
                    accept ? GSS_C_ACCEPT : GSS_C_INITIATE, &credential, nullptr, nullptr);
  }
  Check(status, Format("(gss:GetCredForName):  gss_acquire_cred(\"%s\")", principal).c_str(), err);
  // Null after a failure; otherwise the caller owns it.
  return credential;
}
