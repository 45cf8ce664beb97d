#include "support/raw_socket.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "support/must.h"

namespace wex::test {
namespace {

constexpr uint32_t kLastFragment = 0x80000000;
constexpr char kHexDigits[] = "0123456789abcdef";

sockaddr_in Loopback(uint16_t port) { return {AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}}; }

RawSocket Undelayed(int fd) {
  Require(fd >= 0, "socket");
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return RawSocket(fd);
}

RawSocket NewSocket() { return Undelayed(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

}  // namespace

std::string FromHex(std::string_view digits) {
  std::string only;
  std::copy_if(digits.begin(), digits.end(), std::back_inserter(only),
               [](unsigned char c) { return isxdigit(c); });
  std::string bytes;
  for (size_t i = 0; i < only.size(); i += 2)
    bytes += static_cast<char>(std::stoi(only.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string ToHex(std::string_view bytes) {
  std::string digits;
  for (size_t i = 0; const unsigned char byte : bytes) {
    if (i++ % 4 == 0 && !digits.empty()) digits += ' ';
    digits += {kHexDigits[byte / 16], kHexDigits[byte % 16]};
  }
  return digits;
}

std::string Word(uint32_t value) {
  const uint32_t swapped = htonl(value);
  return {reinterpret_cast<const char*>(&swapped), sizeof swapped};
}

std::string Record(std::string_view message) { return Word(kLastFragment | message.size()).append(message); }

int error_under_test = 0;

ssize_t FailAfterInterruption() {
  static bool interrupted = false;
  interrupted = !interrupted;
  errno = interrupted ? EINTR : error_under_test;
  return -1;
}

RawSocket::RawSocket(RawSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
  Close();
  fd_ = std::exchange(other.fd_, -1);
  return *this;
}

RawSocket RawSocket::Connect(uint16_t port) {
  RawSocket made = NewSocket();
  const sockaddr_in address = Loopback(port);
  Require(connect(made.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "connect");
  return made;
}

RawSocket RawSocket::Listen() {
  RawSocket made = NewSocket();
  const sockaddr_in address = Loopback(0);
  Require(bind(made.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "bind");
  Require(listen(made.fd_, SOMAXCONN) == 0, "listen");
  return made;
}

RawSocket RawSocket::Accept() const { return Undelayed(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }

uint16_t RawSocket::port() const {
  sockaddr_in address = {};
  socklen_t size = sizeof address;
  Require(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0, "getsockname");
  return ntohs(address.sin_port);
}

bool RawSocket::Send(std::string_view bytes) const {
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool RawSocket::SendByteByByte(std::string_view bytes) const {
  return std::all_of(bytes.begin(), bytes.end(), [this](const char& byte) {
    // Not needed to pass; it makes it likely that the reader sees each byte by itself.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return Send({&byte, 1});
  });
}

std::string RawSocket::Receive(size_t count) const {
  std::string bytes;
  char block[16384];
  while (bytes.size() < count) {
    const ssize_t got = recv(fd_, block, std::min(sizeof block, count - bytes.size()), 0);
    if (got <= 0) break;
    bytes.append(block, got);
  }
  return bytes;
}

std::string RawSocket::ReceiveThrough(std::string_view end) const {
  std::string bytes;
  for (std::string next; !bytes.ends_with(end) && !(next = Receive(1)).empty();) bytes += next;
  return bytes;
}

std::string RawSocket::ReceiveAll() const { return Receive(SIZE_MAX); }

std::string RawSocket::ReceiveRecord() const {
  std::string message;
  for (uint32_t header = 0; !(header & kLastFragment);) {
    const std::string word = Receive(sizeof header);
    if (word.size() < sizeof header) break;
    std::memcpy(&header, word.data(), sizeof header);
    header = ntohl(header);
    message += Receive(header & ~kLastFragment);
  }
  return message;
}

void RawSocket::FinishSending() const { shutdown(fd_, SHUT_WR); }

void RawSocket::Close() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

void RawSocket::Reset() {
  const linger at_once = {1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
  Close();
}

uint16_t FreePort() { return RawSocket::Listen().port(); }

}  // namespace wex::test
