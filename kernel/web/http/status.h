// Status codes and their reason phrases.
#pragma once

#include <cstdint>

namespace wex::http {

inline constexpr int32_t kContinue = 100;
inline constexpr int32_t kOk = 200;
inline constexpr int32_t kNoContent = 204;
inline constexpr int32_t kResetContent = 205;
inline constexpr int32_t kMultipleChoices = 300;
inline constexpr int32_t kMovedTemporarily = 302;
inline constexpr int32_t kNotModified = 304;
inline constexpr int32_t kBadRequest = 400;
inline constexpr int32_t kInternalServerError = 500;

// With these reasons, a kernel's status is the number of a protocol exception or of a method's own.
inline constexpr char kProtocolExceptionReason[] = "Protocol_Exception";
inline constexpr char kUserExceptionReason[] = "Non_Protocol_Exception";

constexpr bool IsInformational(int32_t status) { return status >= kContinue && status < kOk; }
constexpr bool IsSuccessful(int32_t status) { return status >= kOk && status < kMultipleChoices; }
constexpr bool ForbidsBody(int32_t status) {
  return IsInformational(status) || status == kNoContent || status == kNotModified;
}
// A 304 may still tell the length of what it stands for.
constexpr bool ForbidsLength(int32_t status) { return IsInformational(status) || status == kNoContent; }

const char* ReasonPhrase(int32_t status);

}  // namespace wex::http
