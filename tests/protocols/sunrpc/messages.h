// Sun RPC messages, put together by hand.
#pragma once

#include "protocols/scripted_peers.h"

namespace wex::test {

inline constexpr uint32_t kKernelProgram = 0x61A79;
inline constexpr size_t kCallHeaderSize = 24;
inline constexpr char kNoCredentials[] = "00000000 00000000  00000000 00000000";

inline std::string ReplyTo(const std::string& request) { return request.substr(0, 4) + Word(1); }

// Accepted, without a verifier, successful.
inline std::string SuccessFor(const std::string& request) { return ReplyTo(request) + std::string(16, '\0'); }

// The header of request 7, up to its credentials.
inline std::string CallHeader(uint32_t method_id, uint32_t program = kKernelProgram,
                              uint32_t version = CrcOf(kEchoId)) {
  return Word(7) + Word(0) + Word(2) + Word(program) + Word(version) + Word(method_id);
}

// A request to the object of an EchoProcess.
inline std::string EchoRequest(const std::string& header, std::string_view argument_digits = "",
                               std::string_view credential_digits = kNoCredentials) {
  return header + FromHex(credential_digits) + Word(CrcOf("server")) + Word(4) + "echo" +
         FromHex(argument_digits);
}

// The reply to request 7, from its status on.
inline std::string Accepted(std::string_view digits) {
  return ToHex(FromHex("00000007 00000001 00000000 00000000 00000000") + FromHex(digits));
}

inline const std::string kGarbageArguments = Accepted("00000004");

}  // namespace wex::test
