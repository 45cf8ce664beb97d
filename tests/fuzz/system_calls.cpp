// The linker sends these calls here, so that no input reaches a resolver or another machine.
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>

extern "C" {

int __real_getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** found);

// Every host is this one, whose dotted address needs no look-up.
int __wrap_getaddrinfo(const char* /*name*/, const char* service, const addrinfo* hints, addrinfo** found) {
  return __real_getaddrinfo("127.0.0.1", service, hints, found);
}

// Only the real "tcp" transport connects, and that has been replaced.
int __wrap_connect(int /*socket*/, const sockaddr* /*address*/, socklen_t /*size*/) { std::abort(); }

// Waiting for the disk would take most of the time.
int __wrap_fsync(int /*fd*/) { return 0; }
}
