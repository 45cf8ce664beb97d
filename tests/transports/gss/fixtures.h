// Passports with credentials, and the nil mechanism's token worked out by hand.
#pragma once

#include <wex/gss.h>
#include <wex/memory.h>

#include <string>
#include <vector>

#include "support/errors.h"
#include "support/must.h"
#include "support/raw_socket.h"

namespace wex::test {

inline constexpr char kNilLayer[] = "gss_1_Palow.WEX.GSS.NIL";
inline constexpr char kRfc822[] = "1.3.6.1.4.1.32473.3:";

enum Role : bool { kInitiator = false, kAcceptor = true };

// It is never freed, since the nil mechanism takes no credential back.
inline wex_Identity* IdentityOf(const std::string& address, Role role, uint32_t lifetime = GSS_C_INDEFINITE) {
  static auto* kept = new std::vector<wex_Identity*>;
  const std::string principal = "Palow.WEX.GSS.RFC822:" + address;
  gss_cred_id_t credential =
      wex_AcquireGSSCredForName(principal.c_str(), lifetime, &wexgssmech_nil_OID, role, Must());
  return kept->emplace_back(wex_AcquireGSSIdentity(credential, Must()));
}

inline wex_Passport* PassportOf(const std::string& address, Role role) {
  static auto* kept = new std::vector<wex_Passport*>;
  return kept->emplace_back(wex_CreatePassport(IdentityOf(address, role), Must()));
}

inline std::string PrincipalOf(const wex_Identity* identity) {
  gss_name_t name = nullptr;
  wex_DecodeGSSIdentity(identity, &name, nullptr, &wexgssmech_nil_OID, nullptr, nullptr, Must());
  char* text = wex_GSSNameToString(name, Must());
  std::string principal = text;
  wex_free(text);
  return principal;
}

// The first token of "<a@b>": mechanism, flags, expiry, two lengths, name and name space.
inline std::string FirstToken() {
  return FromHex("09 2b0601040181fd5901  00000000 ffffffff 00000005 00000009") + "<a@b>" +
         FromHex("2b0601040181fd5903");
}

MATCHER_P2(RaisedGss, code, minor, "") {
  return arg.type == wex_ET_gss_security && arg.u.gss_security.major == static_cast<uint32_t>(code) &&
         arg.u.gss_security.minor == static_cast<uint32_t>(minor);
}

}  // namespace wex::test
