/*
 * Opens, drives and closes transports for tests, and checks that the descriptor counts reported on
 * the way agree with what the objects themselves state. Layers go to Creator, whose result feeds
 * Listen and Connect; Accept turns a waiting client into a transport, and Closer ends both kinds
 * of object. The helpers for input and output call through to the transport and leave failures in
 * the wex_Error they are given. The watch on receives is kept in variables shared by the whole
 * process, so counts from several sockets add up.
 */
#include "transports/harness.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <wex/host.h>

#include <random>

#include "runtime/lock.h"

namespace wex::test {
namespace {

size_t receive_limit;
uint32_t receives;
const void* last_receive_end;

// Counts calls that fail or meet the end of the stream as well, but remembers the end only of a
// receive that brought bytes.
ssize_t WatchedReceive(int socket, void* buffer, size_t length, int flags) {
  ++receives;
  const ssize_t count = recv(socket, buffer, std::min(length, receive_limit), flags);
  if (count > 0) last_receive_end = static_cast<char*>(buffer) + count;
  return count;
}

void AwaitInput(wex_Transport* t) { _wex_transportWaitForInput(t, nullptr, Must()); }

}  // namespace

void Closer::operator()(wex_Transport* transport) const {
  // Read before the close, which ends the object's life; the count that the close gives back must
  // match.
  const int32_t held = transport->tr_fds;
  int32_t released = -1;
  _wex_CloseTransport(transport, &released, Must());
  EXPECT_EQ(released, held);
}

void Closer::operator()(wex_Mooring* mooring) const {
  const int32_t held = mooring->mo_dfd(mooring, false);
  int32_t released = -1;
  _wex_CloseMooring(mooring, &released, Must());
  EXPECT_EQ(released, held);
}

OwnedCreator Creator(Layers layers, wex_Error* err) {
  // The vector is taken by value because the null that ends the list is added to it.
  layers.push_back(nullptr);
  return _wex_GetTransportCreator(layers.data(), err);
}

Mooring Listen(wex_TransportCreator& creator, std::string* actual, wex_Error* err) {
  Lock lock(wex_cmu);
  wex_TransportInfo tinfo = nullptr;
  int32_t taken = -1;
  Mooring mooring(creator.tcr_createMooring(&creator, &tinfo, true, &taken, nullptr, err));
  EXPECT_EQ(taken, mooring ? creator.tcr_dfd(&creator, true) : 0);
  if (mooring && actual) *actual = _wex_StringifyTransportInfo(tinfo);
  Free(tinfo);
  return mooring;
}

Transport Connect(wex_TransportCreator& creator, wex_Error* err) {
  int32_t taken = -1;
  Transport transport(creator.tcr_createTransport(&creator, true, &taken, nullptr, err));
  EXPECT_EQ(taken, transport ? creator.tcr_dfd(&creator, false) : 0);
  return transport;
}

Transport Accept(wex_Mooring& mooring, std::string* peer_info) {
  char* peer = nullptr;
  int32_t taken = -1;
  Transport transport(
      mooring.mo_accept_client(&mooring, peer_info ? &peer : nullptr, &taken, nullptr, Must()));
  EXPECT_EQ(taken, transport ? mooring.mo_dfd(&mooring, true) : 0);
  if (peer) *peer_info = peer;
  Free(peer);
  return transport;
}

uint16_t PortIn(const std::string& tinfo) { return std::stoi(tinfo.substr(tinfo.rfind('_') + 1)); }

Connected::Connected(Layers layers) {
  std::string actual;
  // The mooring and its creator are local, so both are gone when the constructor ends and the
  // transport must live without them.
  const Mooring mooring = Listen(*Creator(std::move(layers), Must()), &actual, Must());
  peer = RawSocket::Connect(PortIn(actual));
  wex_Boolean disabled = false;
  mooring->mo_wait_for_req(mooring.get(), &disabled, Must());
  transport = Accept(*mooring);
}

void Connected::Feed(std::string_view bytes) const {
  peer.Send(bytes);
  AwaitInput(get());
}

void Connected::FinishFeeding() const {
  peer.FinishSending();
  AwaitInput(get());
}

namespace {

tcp_info InfoOf(const RawSocket& socket) {
  tcp_info info = {};
  socklen_t size = sizeof info;
  Require(getsockopt(socket.fd(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0, "TCP_INFO");
  return info;
}

}  // namespace

uint32_t Connected::Sends() const { return InfoOf(peer).tcpi_data_segs_in; }

uint64_t Connected::BytesArrived() const { return InfoOf(peer).tcpi_bytes_received; }

void WatchReceives(size_t most) {
  // The procedure stays installed, so a later call merely sets a new limit and starts the count
  // again.
  receive_limit = most;
  receives = 0;
  wex_SetRecvSendProcs(WatchedReceive, nullptr);
}

uint32_t Receives() { return receives; }
const void* LastReceiveEnd() { return last_receive_end; }

std::string Pattern(size_t length) {
  // Seeded by the length alone, so a second call with the same length gives the same bytes to
  // compare with, while Pattern(5) is not the start of Pattern(10).
  std::minstd_rand random(length + 1);
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() >> 8);
  return bytes;
}

wex_ReadHeaderResultCode BeginInput(wex_Transport* t, wex_Error* err) {
  return t->tr_class->tc_begin_message(t, true, err);
}

void BeginOutput(wex_Transport* t) {
  EXPECT_EQ(t->tr_class->tc_begin_message(t, false, Must()), wex_header_ok);
}

bool End(wex_Transport* t, wex_Error* err, bool push) {
  return t->tr_class->tc_end_message(t, push, nullptr, err);
}

bool Write(wex_Transport* t, std::string_view bytes, wex_Error* err, bool flush) {
  return t->tr_class->tc_write_bytes(t, AsBytes(bytes).data(), bytes.size(), flush, err);
}

uint32_t WriteNonblocking(wex_Transport* t, std::string_view bytes, bool flush, wex_Boolean* all_written) {
  return t->tr_class->tc_write_bytes_nonblock(t, AsBytes(bytes).data(), bytes.size(), flush, all_written,
                                              Must());
}

std::string Read(wex_Transport* t, uint32_t count, wex_Error* err) {
  std::string bytes(count, '\0');
  bytes.resize(_wex_transportReadBytes(t, reinterpret_cast<uint8_t*>(bytes.data()), count, err));
  return bytes;
}

std::string ReadRest(wex_Transport* t, wex_Error* err) {
  ByteBuffer rest;
  wex_TransportReport report;
  _wex_transportReadMessage(t, rest, &report, err);
  return std::string(rest.text());
}

wex_ReadHeaderResultCode AwaitMessage(wex_Transport* t, wex_Error* err) {
  for (;;) {
    AwaitInput(t);
    const wex_ReadHeaderResultCode result = BeginInput(t, err);
    // Input may be ready before a message can begin, so no message yet means waiting again.
    if (result != wex_header_no_msg) return result;
  }
}

// The rock points back at the object itself, so a copy would run the original. The count goes up
// before the action, which may thus look at it.
Handler::Handler(std::function<void()> work) : wex_Closure{.rock = this}, action(std::move(work)) {
  proc = [](void* self) {
    auto& handler = *static_cast<Handler*>(self);
    ++handler.runs;
    if (handler.action) handler.action();
  };
}

}  // namespace wex::test
