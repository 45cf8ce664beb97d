// Transports and moorings for tests that drive their records directly, with a raw socket at the far end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/connections/registries.h"
#include "core/connections/transport_info.h"
#include "core/connections/transport_io.h"
#include "support/errors.h"
#include "support/must.h"
#include "support/raw_socket.h"

namespace wex::test {

using Layers = std::vector<const char*>;

struct Closer {
  void operator()(wex_Transport* transport) const;
  void operator()(wex_Mooring* mooring) const;
};
using Transport = std::unique_ptr<wex_Transport, Closer>;
using Mooring = std::unique_ptr<wex_Mooring, Closer>;

OwnedCreator Creator(Layers layers, wex_Error* err);

// These check the count of descriptors that they are told of. `actual` receives a transport info's text.
Mooring Listen(wex_TransportCreator& creator, std::string* actual, wex_Error* err);
Transport Connect(wex_TransportCreator& creator, wex_Error* err);
Transport Accept(wex_Mooring& mooring, std::string* peer_info = nullptr);

// The number at the end of a transport info's text.
uint16_t PortIn(const std::string& tinfo);

// A transport that a mooring of `layers` has accepted from a raw socket.
struct Connected {
  explicit Connected(Layers layers);

  wex_Transport* get() const { return transport.get(); }

  // Sends the bytes and waits until they, or the end of the stream, can be read.
  void Feed(std::string_view bytes) const;
  void FinishFeeding() const;

  // How many segments with data the peer has received: on the loopback interface, one for each short send.
  uint32_t Sends() const;
  // How many bytes have reached the peer; on the loopback interface, all that were sent.
  uint64_t BytesArrived() const;

  RawSocket peer;
  Transport transport;
};

// Counts the kernel's receives from now on, and gives each at most `most` bytes.
void WatchReceives(size_t most = SIZE_MAX);
uint32_t Receives();
// Where the latest receive ended.
const void* LastReceiveEnd();

// Bytes in which no short stretch repeats.
std::string Pattern(size_t length);

// The class's operations, over strings.
wex_ReadHeaderResultCode BeginInput(wex_Transport* t, wex_Error* err);
void BeginOutput(wex_Transport* t);
bool End(wex_Transport* t, wex_Error* err, bool push = true);
bool Write(wex_Transport* t, std::string_view bytes, wex_Error* err, bool flush = false);
uint32_t WriteNonblocking(wex_Transport* t, std::string_view bytes, bool flush, wex_Boolean* all_written);
std::string Read(wex_Transport* t, uint32_t count, wex_Error* err);
std::string ReadRest(wex_Transport* t, wex_Error* err);

// Waits until a message begins, or the stream ends or fails.
wex_ReadHeaderResultCode AwaitMessage(wex_Transport* t, wex_Error* err);

// A closure that counts its runs.
struct Handler : wex_Closure {
  explicit Handler(std::function<void()> work = {});
  Handler(const Handler&) = delete;

  std::function<void()> action;
  int runs = 0;
};

}  // namespace wex::test
