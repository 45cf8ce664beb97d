// The system calls that every call makes: its waits, receives and sends.
//
// The C library's own wrappers for them are cancellation points, which in a process with a second thread
// costs two library calls around each system call. The kernel cancels no thread, and a thread cancelled
// inside it would leave its mutexes held and its connections locked for ever, so here they are entered
// directly. A build with a sanitizer keeps the wrappers, since that is where the sanitizer watches them.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WEX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WEX_SANITIZED 1
#endif

namespace wex::platform::system {

#if defined(WEX_SANITIZED)

inline int Poll(pollfd* entries, nfds_t count, int milliseconds) {
  return poll(entries, count, milliseconds);
}

inline ssize_t Receive(int socket, void* buffer, size_t length, int flags) {
  return recv(socket, buffer, length, flags);
}

inline ssize_t Send(int socket, const void* bytes, size_t length, int flags) {
  return send(socket, bytes, length, flags);
}

inline ssize_t ReceiveMessage(int socket, msghdr* message, int flags) {
  return recvmsg(socket, message, flags);
}

inline ssize_t SendMessage(int socket, const msghdr* message, int flags) {
  return sendmsg(socket, message, flags);
}

#else

// The system's own convention: the number in rax, the arguments in rdi, rsi, rdx, r10, r8 and r9; the result,
// or minus an error number, comes back in rax, and rcx and r11 are lost. The C library's syscall() does the
// same for other processors, at the price of moving every argument once more.
inline long Enter(long number, long a, long b, long c, long d = 0, long e = 0, long f = 0) {
#if defined(__x86_64__)
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  constexpr unsigned long kFirstError = -4095UL;  // minus the largest error number
  if (static_cast<unsigned long>(result) >= kFirstError) {
    errno = static_cast<int>(-result);
    return -1;
  }
  return result;
#else
  return syscall(number, a, b, c, d, e, f);
#endif
}

// Each argument as the word that carries it.
template <class Value>
long Word(Value value) {
  if constexpr (std::is_pointer_v<Value>) {
    return reinterpret_cast<long>(value);
  } else {
    return static_cast<long>(value);
  }
}

template <class... Arguments>
long Enter(long number, Arguments... arguments) {
  return Enter(number, Word(arguments)...);
}

inline int Poll(pollfd* entries, nfds_t count, int milliseconds) {
#if defined(SYS_poll)
  return static_cast<int>(Enter(SYS_poll, entries, count, milliseconds));
#else
  const timespec time_out = {milliseconds / 1000, milliseconds % 1000 * 1000000L};
  return static_cast<int>(Enter(SYS_ppoll, entries, count, milliseconds < 0 ? nullptr : &time_out, 0));
#endif
}

inline ssize_t Receive(int socket, void* buffer, size_t length, int flags) {
  return Enter(SYS_recvfrom, socket, buffer, length, flags, 0, 0);
}

inline ssize_t Send(int socket, const void* bytes, size_t length, int flags) {
  return Enter(SYS_sendto, socket, bytes, length, flags, 0, 0);
}

inline ssize_t ReceiveMessage(int socket, msghdr* message, int flags) {
  return Enter(SYS_recvmsg, socket, message, flags);
}

inline ssize_t SendMessage(int socket, const msghdr* message, int flags) {
  return Enter(SYS_sendmsg, socket, message, flags);
}

#endif

}  // namespace wex::platform::system
