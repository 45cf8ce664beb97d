// For the tests of IIOP: messages and IORs built by hand, and a server that has moved.
#pragma once

#include <wex/iiop.h>

#include <algorithm>
#include <cstring>

#include "support/echo_checks.h"
#include "support/errors.h"
#include "support/must.h"
#include "support/raw_socket.h"

namespace wex::test {

inline const Endpoint kIiop = {"iiop", {"tcp_127.0.0.1_0"}};

enum Order : uint8_t { kBig, kLittle };
enum MessageType : uint8_t { kRequest, kReply, kCancel, kLocate, kLocateReply, kClose, kMessageError };

// Bytes in CDR, aligned from the first.
class Cdr {
 public:
  // Values aligned from their own start.
  explicit Cdr(Order order) : order_(order) {}
  static Cdr Encapsulation(Order order = kBig) { return Cdr(order).Octet(order); }
  static Cdr Message(uint8_t type, Order order = kLittle) {
    return Cdr(order).Raw("GIOP").Octet(1).Octet(0).Octet(order).Octet(type).Long(0);
  }

  Cdr& Octet(uint8_t value) { return Number(value, 1); }
  Cdr& Short(uint16_t value) { return Number(value, 2); }
  Cdr& Long(uint32_t value) { return Number(value, 4); }
  Cdr& LongLong(uint64_t value) { return Number(value, 8); }
  Cdr& Counted(const std::string& bytes) { return Long(bytes.size()).Raw(bytes); }
  Cdr& String(const std::string& text) { return Counted(text + '\0'); }
  Cdr& Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }

  struct Profile {
    uint32_t tag;
    std::string body;
  };
  Cdr& Ior(const std::string& type_id, const std::vector<Profile>& profiles) {
    String(type_id).Long(profiles.size());
    for (const auto& [tag, body] : profiles) Long(tag).Counted(body);
    return *this;
  }

  // A message gets its size filled in.
  operator std::string() const {
    if (!bytes_.starts_with("GIOP")) return bytes_;
    return std::string(bytes_).replace(8, 4, Cdr(order_).Long(bytes_.size() - 12).bytes_);
  }

 private:
  Cdr& Number(uint64_t value, size_t width) {
    while (bytes_.size() % width != 0) bytes_ += '\0';
    for (size_t i = 0; i < width; ++i) bytes_ += static_cast<char>(value >> 8 * (order_ ? i : width - 1 - i));
    return *this;
  }

  Order order_;
  std::string bytes_;
};

inline std::string NativeKey(const std::string& type_id, const std::string& server,
                             const std::string& handle) {
  return std::string("wex") + '\0' + type_id + '\0' + server + '\0' + handle + '\0';
}

inline Cdr::Profile IiopProfile(const std::string& host, uint16_t port, const std::string& key,
                                uint8_t minor = 0) {
  return {0, Cdr::Encapsulation().Octet(1).Octet(minor).String(host).Short(port).Counted(key)};
}

inline Cdr::Profile NativeProfile(const std::string& handle) {
  return {0x57455800, Cdr::Encapsulation().String(handle)};
}

inline std::string IorText(const std::string& encapsulation) {
  std::string digits = ToHex(encapsulation);
  std::erase(digits, ' ');
  return "IOR:" + digits;
}

inline std::string IorText(const std::string& type_id, const std::vector<Cdr::Profile>& profiles) {
  return IorText(Cdr::Encapsulation().Ior(type_id, profiles));
}

// The word at an offset in what the kernel wrote, which is always little-endian.
inline uint32_t WordAt(const std::string& bytes, size_t offset) {
  uint32_t word = 0;
  for (size_t i = 0; i < 4; ++i) word |= uint32_t{static_cast<uint8_t>(bytes.at(offset + i))} << 8 * i;
  return word;
}

// The kernel's next message; empty when it has closed the connection.
inline std::string ReceiveMessage(const RawSocket& socket) {
  const std::string header = socket.Receive(12);
  return header.size() < 12 ? "" : header + socket.Receive(WordAt(header, 8));
}

// Takes over a text of the kernel's.
inline std::string Taken(const char* text) {
  const std::string copy = text ? text : "(none)";
  wex_free(const_cast<char*>(text));
  return copy;
}

inline std::string IorOf(const Ref& object) { return Taken(wex_IOROfObject(object.get(), Must())); }

// Has the server forward its clients to a port of this machine. One server in a process can.
inline void RelocateTo(Server& server, const char* pinfo, uint16_t port) {
  // Never destroyed: the threads that read them outlive main.
  static const std::string& new_pinfo = *new std::string(pinfo);
  static const std::string& layer = *new std::string("tcp_127.0.0.1_" + std::to_string(port));
  const auto relocate = [](wex_Server* /*server*/, void* /*rock*/, wex_Error* err) {
    auto* tinfo = static_cast<const char**>(wex_malloc(sizeof(const char* [2])));
    tinfo[0] = layer.c_str();
    tinfo[1] = nullptr;
    char* copy = wex_StrdupE(new_pinfo.c_str(), err);
    *err = {__FILE__, __LINE__, wex_ET_relocate, {.relocate = {wex_relocate_conn, copy, tinfo}}};
  };
  wex_EnterServer(server.get(), wex_rootClass);
  wex_SetServerRelocateProc(server.get(), relocate, nullptr, Must());
  wex_ExitServer(server.get(), wex_rootClass);
}

}  // namespace wex::test
