// A small language runtime over the kernel's exported interface: threads or the main loop, servers, and the
// loops that serve their connections. The kernel is set up once for a process, so each test needs its own.
#pragma once

#include <pthread.h>
#include <wex/wex.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/reference.h"

namespace wex::test {

enum class Threading { kSingle, kThreaded };

// Before any other use of the kernel. Makes the three failure actions exit.
void StartRuntime(Threading threading);
bool Threaded();

// Two languages, so that a client may call a server of its own process through the server's local port.
wex_LanguageIndex ServerLanguage();
wex_LanguageIndex ClientLanguage();

// A protocol over a stack of transports.
struct Endpoint {
  std::string pinfo = "sunrpc";
  std::vector<std::string> layers = {"sunrpcrm", "tcp_127.0.0.1_0"};
};

// A true server, banked when this goes.
class Server {
 public:
  explicit Server(const std::string& id, wex_ObjectTable* table = nullptr);
  Server(const Server&) = delete;
  ~Server();

  wex_Server* get() const { return server_; }

  // Opens a port and serves it: on threads, or whenever the main loop runs. The runtime gives the port up
  // once it has closed.
  wex_Port* Listen(const Endpoint& endpoint = {}, wex_Passport* passport = nullptr);

  // An object that lives at least until the server is banked; empty if the kernel refuses it.
  Ref Export(wex_Class* type, const std::string& instance_handle);

 private:
  wex_Server* server_;
};

// Serves a port or a connection that the test made itself.
void ServePort(wex_Port* port);
void ServeConnection(wex_Connection* connection);

// A call's storage as a caller may leave it, every byte junk: the kernel must set up what it reads.
inline void FillWithJunk(wex_Call& call) { std::memset(&call, 0xA5, sizeof call); }

inline wex_Call JunkCall() {
  wex_Call call;
  FillWithJunk(call);
  return call;
}

// Receives one request, if there is one, and serves it. False when the connection is to be given up. A
// handler may not fork, since it cannot be set again while another thread is reading the request.
bool ServeRequest(wex_Connection* connection, bool may_fork = Threaded());

// Has the requests of this method served on threads of their own, where the protocol lets them overlap.
void GiveOwnThread(const wex_Method* method);

// Threads are detached as they are made: one detached afterwards could end first and, were the test to end in
// between, count as leaked.
template <class Procedure>
void Spawn(Procedure procedure) {
  const auto run = [](void* rock) -> void* {
    std::unique_ptr<Procedure>(static_cast<Procedure*>(rock))->operator()();
    return nullptr;
  };
  auto owned = std::make_unique<Procedure>(std::move(procedure));
  pthread_attr_t detached;
  pthread_attr_init(&detached);
  pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (pthread_create(&thread, &detached, run, owned.get()) != 0) std::abort();
  pthread_attr_destroy(&detached);
  owned.release();  // the thread's now
}

// Gives a new outgoing connection, if there is one, its watching thread.
void Watch(wex_Connection* connection);

// Lets the runtime work until `done` holds; false if it still does not after half a minute.
bool RunUntil(const std::function<bool()>& done);

// Lets the runtime work until the descriptor is readable.
void RunUntilReadable(int fd);

// The TCP port of a handle's first contact; and the handle with other contact info.
uint16_t TcpPortOf(const std::string& handle);
std::string WithContact(const std::string& handle, const std::string& cinfo);

}  // namespace wex::test
