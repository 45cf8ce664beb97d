// Plain blocking TCP on 127.0.0.1, for the peer that a test plays by hand. Bytes are std::strings.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace wex::test {

// The bytes that hexadecimal digits spell; anything else between them is skipped. And back, in groups of
// four.
std::string FromHex(std::string_view digits);
std::string ToHex(std::string_view bytes);

// A big-endian word; and a message as one last fragment of record marking.
std::string Word(uint32_t value);
std::string Record(std::string_view message);

// For a receive or send procedure given to wex_SetRecvSendProcs: fails as interrupted, and then with
// error_under_test, by turns.
extern int error_under_test;
ssize_t FailAfterInterruption();

class RawSocket {
 public:
  explicit RawSocket(int fd = -1) : fd_(fd) {}
  RawSocket(RawSocket&& other) noexcept;
  RawSocket& operator=(RawSocket&& other) noexcept;
  ~RawSocket() { Close(); }

  static RawSocket Connect(uint16_t port);
  // On a port that the system picks.
  static RawSocket Listen();
  RawSocket Accept() const;

  int fd() const { return fd_; }
  uint16_t port() const;

  // False when the peer has gone.
  bool Send(std::string_view bytes) const;
  bool SendByteByByte(std::string_view bytes) const;

  // These give less only when the stream ends first.
  std::string Receive(size_t count) const;
  std::string ReceiveThrough(std::string_view end) const;
  std::string ReceiveAll() const;
  // A whole message of record marking, without the headers.
  std::string ReceiveRecord() const;

  void FinishSending() const;
  void Close();
  // Closes so that the peer sees a reset.
  void Reset();

 private:
  int fd_;
};

// A port that was free a moment ago, for a program that cannot be told to pick one.
uint16_t FreePort();

}  // namespace wex::test
