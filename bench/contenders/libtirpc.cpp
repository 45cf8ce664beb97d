// rpcgen's stubs over libtirpc, with its default buffers and without a port mapper.
#include "contenders/contender.h"
#include "echo.h"

// rpcgen's dispatcher: it decodes the argument, calls one of the functions below and encodes what
// that returns.
extern "C" void echo_program_1(svc_req* request, SVCXPRT* transport);

// Any pointer but null has the reply sent.
void* nothing_1_svc(void* /*nothing*/, svc_req* request) { return request; }
// The result is the decoded argument itself, which the dispatcher frees only after it has encoded
// the reply.
octets* echo_octets_1_svc(octets* value, svc_req* /*request*/) { return value; }
points* echo_points_1_svc(points* value, svc_req* /*request*/) { return value; }

namespace wex::bench {
namespace {

// `Sequence` is a length and a pointer.
template <class Sequence, class Element>
Step EchoOf(CLIENT* client, Sequence* (*stub)(Sequence*, CLIENT*), std::vector<Element> sent) {
  return [=](uint64_t) mutable {
    Sequence argument = {static_cast<u_int>(sent.size()), sent.data()};
    const Sequence* echo = stub(&argument, client);
    Expect(echo != nullptr, "a reply");
    // The stub keeps its result in static storage and clears it at the next call, so the elements
    // it points to have to be freed here, or each call would leak them.
    const auto [length, elements] = *echo;
    ExpectEcho(sent, elements, length);
    free(elements);
  };
}

}  // namespace

void Serve(uint32_t /*objects*/, const Words& /*variant*/) {
  SVCXPRT* transport = svc_vc_create(ListenOnLoopback(), 0, 0);
  // Protocol 0 keeps the registration inside this process.
  Expect(transport && svc_register(transport, ECHO_PROGRAM, FIRST, echo_program_1, 0), "a service");
  svc_run();
}

Client Connect(const Words& addresses, const Words& /*variant*/) {
  const int fd = ConnectToLoopback(addresses.at(0));
  sockaddr_in server = {};
  socklen_t size = sizeof server;
  // clnt_vc_create takes the server's address even for a socket that is already connected.
  getpeername(fd, reinterpret_cast<sockaddr*>(&server), &size);
  const netbuf address = {size, size, &server};
  CLIENT* client = clnt_vc_create(fd, &address, ECHO_PROGRAM, FIRST, 0, 0);
  Expect(client != nullptr, "a client");

  return [client](Work work) -> Step {
    switch (work) {
      case Work::kEmpty:
        // The stub returns null when the call fails, and otherwise a pointer, although the
        // procedure has no result.
        return [client](uint64_t) { Expect(nothing_1(nullptr, client) != nullptr, "a reply"); };
      case Work::kBytes: return EchoOf(client, echo_octets_1, SampleBytes<char>());
      case Work::kRecords: return EchoOf(client, echo_points_1, SamplePoints<point>());
      default: return nullptr;
    }
  };
}

}  // namespace wex::bench
