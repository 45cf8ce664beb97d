#include "platform/host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

namespace wex::platform {

AddressText FormatAddress(IpAddress address) {
  const in_addr raw = {htonl(address)};
  AddressText text = {};
  inet_ntop(AF_INET, &raw, text.data(), text.size());
  return text;
}

std::optional<IpAddress> ParseAddress(const char* text) {
  in_addr raw = {};
  if (inet_aton(text, &raw) == 0) return std::nullopt;
  return ntohl(raw.s_addr);
}

std::optional<IpAddress> LookUpHost(const char* name) {
  const addrinfo wanted = {.ai_family = AF_INET, .ai_socktype = SOCK_STREAM};
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &wanted, &found) != 0) return std::nullopt;
  const IpAddress address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return address;
}

bool GetHostName(std::span<char> buffer) { return gethostname(buffer.data(), buffer.size()) == 0; }

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace wex::platform
