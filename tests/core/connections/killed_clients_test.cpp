// What a server keeps of clients that die in the middle of a call: nothing. Each client is a process of two
// threads, one stalled half way through sending a request and one stalled while the server writes it a reply,
// and it is killed in that state.

#include <linux/sockios.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/echo_checks.h"
#include "support/must.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED_HEAP 1
#endif
#if defined(SANITIZED_HEAP)
#include <sanitizer/allocator_interface.h>
#endif

namespace wex::test {
namespace {

// Half of this request leaves.
constexpr uint32_t kRequestSize = 1 << 20;
constexpr size_t kRequestCut = kRequestSize / 2;
// Longer than the sockets on the loopback hold between a writer and a reader that has stopped, so that the
// server is still writing when its client dies.
constexpr uint32_t kReplySize = 12 << 20;

constexpr int kClientsAtOnce = 5;
constexpr int kKilled = 100;
#if defined(SANITIZED_HEAP)
// Bytes that the program has allocated and not freed.
size_t HeapInUse() { return __sanitizer_get_current_allocated_bytes(); }
// A table that grows once may differ, but not a record of each of the kKilled clients' two connections.
constexpr size_t kMargin = 4 * 1024;
#else
// The same, and blocks that the C library keeps for its next small allocations.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
constexpr size_t kMargin = 64 * 1024;
#endif

// Take gets a long run and returns nothing; Give returns the first bytes of Octets(kReplySize), as many as
// it is asked for, which are made once since that takes a while.
Value Run(uint32_t length) {
  static const std::string* const bytes = new std::string(Octets(kReplySize).bytes);
  Value run = Octets(0);
  run.bytes.assign(*bytes, 0, length);
  return run;
}

wex_Class* RunsType() {
  static wex_Class* const type = [] {
    const wex_Type* octets = SampleType("Octets");
    return Define({.name = "Test.Runs",
                   .id = "IDL:Test/Runs:1.0",
                   .methods = {{"Take", {octets}, {}, [](Request&) { return Reply{}; }},
                               {"Give", {TypeOf(wex_TypeID_wex_cardinal)}, {octets}, [](Request& request) {
                                  return Reply{{Run(request.arguments[0].number)}};
                                }}}});
  }();
  return type;
}

// Says its heap in use whenever the test asks, once the connections of killed clients have gone. Its
// greeting is the handles of two objects in servers of their own, so that a client's calls to them never
// share a connection.
Child ServerProcess(Threading threading, const Endpoint& endpoint) {
  return Child([=](Parent& parent) {
    StartRuntime(threading);
    wex_Class* type = RunsType();
    Server taking("taking");
    Server giving("giving");
    taking.Listen(endpoint);
    giving.Listen(endpoint);
    const std::string handles =
        taking.Export(type, "runs").Handle() + ' ' + giving.Export(type, "runs").Handle();
    const size_t descriptors = OpenDescriptors();
    parent.Say(handles);
    while (!parent.Hear().empty()) {
      if (!RunUntil([&] { return OpenDescriptors() == descriptors; })) parent.Say("connections stay open");
      // A request that cannot be met makes the kernel give back the block it keeps for the next long run.
      wex_free(wex_malloc(SIZE_MAX / 2));
      parent.Say(std::to_string(HeapInUse()));
    }
  });
}

// In a client: what the thread that runs the procedures below is to do, and where it says it has done so.
enum class Stall { kNever, kInRequest, kInReply };
thread_local Stall stall = Stall::kNever;
constinit std::atomic<Parent*> told = nullptr;

[[noreturn]] void StallHere(const char* line) {
  told.load()->Say(line);
  for (;;) pause();
}

ssize_t SendUntilCut(int socket, const void* bytes, size_t length, int flags) {
  thread_local size_t sent = 0;
  if (stall != Stall::kInRequest) return send(socket, bytes, length, flags | MSG_NOSIGNAL);
  if (sent == kRequestCut) {
    // Once the server's end has it all.
    for (int queued = 1; ioctl(socket, SIOCOUTQ, &queued) == 0 && queued > 0;) std::this_thread::yield();
    StallHere("in request");
  }
  const ssize_t count = send(socket, bytes, std::min(length, kRequestCut - sent), flags | MSG_NOSIGNAL);
  if (count > 0) sent += count;
  return count;
}

// Reads the first bytes of the reply, and no more.
ssize_t ReceiveFirst(int socket, void* buffer, size_t length, int flags) {
  thread_local bool begun = false;
  if (stall != Stall::kInReply) return recv(socket, buffer, length, flags);
  if (begun) StallHere("in reply");
  const ssize_t count = recv(socket, buffer, length, flags);
  begun = count > 0;
  return count;
}

Ref Taking(const std::string& handles) { return Ref::Of(handles.substr(0, handles.find(' ')), RunsType()); }
Ref Giving(const std::string& handles) { return Ref::Of(handles.substr(handles.find(' ') + 1), RunsType()); }

// Sends Take's request until it stalls, and Give's when the test says so.
Child StalledClient(const std::string& handles) {
  return Child([=](Parent& parent) {
    StartRuntime(Threading::kThreaded);
    told = &parent;
    wex_SetRecvSendProcs(ReceiveFirst, SendUntilCut);
    Spawn([taking = Taking(handles)] {
      stall = Stall::kInRequest;
      Call(taking, "Take", {Octets(kRequestSize)});
      told.load()->Say("returned");
    });
    for (std::string line; !(line = parent.Hear()).empty();) {
      Spawn([giving = Giving(handles)] {
        stall = Stall::kInReply;
        Call(giving, "Give", {Cardinal(kReplySize)});
        told.load()->Say("returned");
      });
    }
  });
}

// A client that lives to see its calls returned.
Child WholeClient(const std::string& handles) {
  return Child([=](Parent& parent) {
    StartRuntime(Threading::kSingle);
    const bool taken = Call(Taking(handles), "Take", {Octets(kRequestSize)}).returned();
    const Outcome given = Call(Giving(handles), "Give", {Cardinal(kRequestSize)});
    parent.Say(taken && given.returned() && given.results.at(0).bytes == Run(kRequestSize).bytes
                   ? "served"
                   : "not served");
  });
}

class KilledClients : public testing::TestWithParam<std::tuple<Endpoint, Threading>> {
 protected:
  KilledClients() : server_(ServerProcess(std::get<1>(GetParam()), std::get<0>(GetParam()))) {}

  // Kills a few clients, each in both states. A server without threads serves each call that it takes up
  // inside the waits of those it took up before, and can go on with one only once those it took up since
  // have ended; so each stall begins only once the last has been reached.
  void KillSome(int count) {
    std::vector<Child> clients;
    for (int i = 0; i < count; ++i) {
      Child& client = clients.emplace_back(StalledClient(server_.Greeting()));
      ASSERT_EQ(client.Hear(), "in request");
      client.Say("give");
      ASSERT_EQ(client.Hear(), "in reply");
    }
    for (Child& client : clients) EXPECT_EQ(client.Kill(), 128 + SIGKILL);
  }

  // Once the next client has been served.
  size_t HeapInUseOfServer() {
    EXPECT_EQ(WholeClient(server_.Greeting()).Hear(), "served");
    server_.Say("heap?");
    const std::string answer = server_.Hear();
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos) {
      ADD_FAILURE() << answer;
      return 0;
    }
    return std::stoull(answer);
  }

 private:
  Child server_;
};

TEST_P(KilledClients, LeaveNothingBehindInTheServer) {
  KillSome(kClientsAtOnce);  // until the server's tables have grown to hold them
  const size_t before = HeapInUseOfServer();
  for (int killed = 0; killed < kKilled; killed += kClientsAtOnce) KillSome(kClientsAtOnce);
  const size_t after = HeapInUseOfServer();
  EXPECT_LT(after, before + kMargin) << "before " << before << ", after " << after;
}

INSTANTIATE_TEST_SUITE_P(, KilledClients,
                         testing::Combine(testing::Values(Endpoint{},
                                                          Endpoint{"iiop_1_0_1", {"tcp_127.0.0.1_0"}},
                                                          Endpoint{"http_1_1", {"tcp_127.0.0.1_0"}}),
                                          BothThreadings()),
                         [](const auto& info) {
                           const std::string& pinfo = std::get<0>(info.param).pinfo;
                           return pinfo + '_' + testing::PrintToString(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace wex::test
