// The machine and the process: IPv4 addresses, host names and their look-up.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace wex::platform {

// An IPv4 address, in host byte order.
using IpAddress = uint32_t;
inline constexpr IpAddress kAnyAddress = 0;
inline constexpr IpAddress kLoopbackAddress = 0x7F000001;

// The dotted form and its NUL.
using AddressText = std::array<char, sizeof "255.255.255.255">;
AddressText FormatAddress(IpAddress address);

// Reads the dotted form, or one of its traditional short forms such as "0" and "127.1".
std::optional<IpAddress> ParseAddress(const char* text);

// The first IPv4 address of a host name. May block for as long as the resolver takes.
std::optional<IpAddress> LookUpHost(const char* name);

// Stores this machine's name and a NUL.
bool GetHostName(std::span<char> buffer);

uint32_t ProcessId();

}  // namespace wex::platform
