/*
 * Puts scripted, in-memory connections in the place of the "tcp" transport and records what the
 * kernel sends over them. Converse loads the script into the shared Network and runs the caller's
 * action, whose connections take the first speeches; the port then gets the rest, through
 * RunHandlers on one thread or by waking the kernel's threads in AwaitThreads. A Line claims the
 * front speech and a new entry of heard in one locked step, so the order of opening pairs the two.
 * Closing a Line signals the condition variable on which the port's waiter and AwaitThreads sleep.
 */
#include "fuzz/network.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/connections/transport_info.h"
#include "core/connections/transport_io.h"
#include "support/must.h"
#include "support/runtime.h"
#include "transports/stock_slots.h"
#include "transports/tcp/tcp_layer.h"

namespace wex::fuzz {
namespace {

class Line;

// Only w3mux brings other threads, and only what is marked is shared with them.
struct Network {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Speech> unspoken;  // under the mutex
  // A deque, because a Line keeps a reference to its element: emplace_back leaves references valid
  // here, where a growing vector would leave them dangling.
  std::deque<Speech> heard;     // likewise; each element is its line's
  std::vector<Line*> lines;     // likewise
  // False while the action of Converse runs, so that a waiting port can't take speeches meant for
  // the action's own connections.
  bool calling_port = false;    // likewise
  wex_Closure* port_handler = nullptr;
  std::function<void()> wait_observer = [] {};
};

Network& Net() {
  static auto* network = new Network;
  return *network;
}

void Invoke(const wex_Closure* handler) { handler->proc(handler->rock); }

// A connection. It treats its buffers as a TCP transport does, and faults the same misuse.
class Line : public wex_Transport {
 public:
  // Null with success when the script has no more connections.
  static Line* Open(uint32_t buffer_size, wex_Error* err) {
    // One block holds both buffers. The size is widened first: in 32 bits, 0x80000000 would double
    // to 0.
    OwnedBytes buffers = Allocate<uint8_t>(uint64_t{buffer_size} * 2, err);
    const std::lock_guard lock(Net().mutex);
    if (Failed(err) || Net().unspoken.empty()) return nullptr;
    auto* line = new Line(std::move(buffers), buffer_size, std::move(Net().unspoken.front()));
    Net().unspoken.pop_front();
    return Net().lines.emplace_back(line);
  }

  // Does what the main loop would for a readable socket. The line may be gone afterwards.
  void Arrive() {
    test::Require(handler_ != nullptr, "nobody reads an open connection");
    Advance();
    Invoke(handler_);
  }

 private:
  // With a size of 8, input gets bytes 0 to 7 and output 8 to 15; a size of 0 leaves both null and
  // the line unbuffered. The base reads `buffers` before buffers_ takes it over, since bases are
  // initialized first. Open must hold the mutex, as this appends to heard.
  Line(OwnedBytes buffers, uint32_t buffer_size, Speech speech)
      : wex_Transport{.tr_in_buff = buffer_size ? buffers.get() : nullptr,
                      .tr_out_buff = buffer_size ? buffers.get() + buffer_size : nullptr,
                      .tr_out_limit = buffer_size,
                      .tr_class = &kClass,
                      .tr_fds = 1},
        buffers_(std::move(buffers)),
        speech_(std::move(speech)),
        heard_(Net().heard.emplace_back()) {}

  static Line& Self(wex_Transport* self) { return *static_cast<Line*>(self); }

  // Brings in the next piece once the last is used up. For a speech of two pieces, the first two
  // advances deliver and the third sets ended_. An empty piece delivers nothing yet isn't the end,
  // so a read then returns 0 without end of file.
  void Advance() {
    if (!arrived_.empty()) return;
    ended_ = next_piece_ == speech_.size();
    if (!ended_) arrived_ = speech_[next_piece_++];
    peer_has_spoken_ = true;
  }

  uint32_t Receive(uint8_t* destination, uint32_t length) {
    const size_t count = arrived_.copy(reinterpret_cast<char*>(destination), length);
    arrived_.remove_prefix(count);
    return count;
  }

  bool Send(Bytes bytes, wex_Error* err) {
    const Bytes buffered(tr_out_buff, std::exchange(tr_out_next, 0));
    if (buffered.empty() && bytes.empty()) return Succeed(err);
    if (ended_) return Raise(err, kCommFailure, comm_failure_minor::kConnectionLost);
    // Sends between two arrivals share a piece: A, B, an arrival and C are heard as "AB" and "C".
    // The flag starts true, so back() has an element from the first send on.
    if (std::exchange(peer_has_spoken_, false)) heard_.emplace_back();
    heard_.back().append(AsText(buffered)).append(AsText(bytes));
    return Succeed(err);
  }

  static wex_Boolean SetInputHandler(wex_Transport* self, wex_Closure* handler, wex_Error* err) {
    Self(self).handler_ = handler;
    return Succeed(err);
  }

  static wex_Boolean WaitForInput(wex_Transport* self, wex_Boolean* disabled, const wex_FineTime* /*limit*/,
                                  wex_Error* err) {
    test::Require(BufferedInput(self) == 0, "a wait with input pending");
    // Comes before Advance, so what the observer sends still joins the piece heard before the
    // peer's next words.
    Net().wait_observer();
    Self(self).Advance();
    *disabled = false;
    return Succeed(err);
  }

  static wex_Boolean Push(wex_Transport* self, wex_Error* err) { return Self(self).Send({}, err); }

  static wex_Boolean Write(wex_Transport* self, const uint8_t* bytes, uint32_t length, wex_Boolean /*flush*/,
                           wex_Error* err) {
    return Self(self).Send({bytes, length}, err);
  }

  static uint32_t WriteNonblock(wex_Transport* self, const uint8_t* bytes, uint32_t length,
                                wex_Boolean /*flush*/, wex_Boolean* all_written, wex_Error* err) {
    if (all_written) *all_written = true;
    return Self(self).Send({bytes, length}, err) ? length : 0;
  }

  static uint32_t Read(wex_Transport* self, uint8_t* destination, uint32_t length,
                       wex_TransportReport* report, wex_Error* err) {
    test::Require(BufferedInput(self) == 0, "a read with input pending");
    const uint32_t buffer_size = self->tr_out_limit;
    *report = {.tr_eof = Self(self).ended_};
    if (!destination && buffer_size == 0) return Raise(err, kInternal, internal_minor::kTransportMisfit);
    Succeed(err);
    // With a buffer of 16, a read of 20 goes straight to the destination, while one of 4 first
    // fills the buffer with up to 16. A buffer size of 0 makes every read direct, so the null
    // tr_in_buff isn't touched.
    if (destination && length >= buffer_size) return Self(self).Receive(destination, length);
    self->tr_in_next = 0;
    self->tr_in_limit = Self(self).Receive(self->tr_in_buff, buffer_size);
    return destination ? TakeBuffered(self, destination, length) : self->tr_in_limit;
  }

  static wex_Boolean Close(wex_Transport* self, int32_t* descriptors, wex_Error* err) {
    const std::lock_guard lock(Net().mutex);
    // Only the Line goes; its entry in heard stays for Converse to return. The mutex is held
    // throughout, so a woken waiter sees the list without this line.
    std::erase(Net().lines, &Self(self));
    delete &Self(self);
    Net().changed.notify_all();
    *descriptors = 1;
    return Succeed(err);
  }

  static constexpr wex_TransportClass kClass = {
      .tc_boundaried = false,
      .tc_reliable = true,
      .tc_set_input_handler = SetInputHandler,
      .tc_wait_for_input = WaitForInput,
      .tc_interrupt = NothingToDo,
      .tc_disable_wait = NothingToDo,
      .tc_enable_wait = NothingToDo,
      .tc_begin_message = kRefuseMessages,
      .tc_end_message = kRefuseMessages,
      .tc_begin_output_message_nonblock = kRefuseMessages,
      .tc_end_output_message_nonblock = kRefuseMessages,
      .tc_push = Push,
      .tc_send_whole_message = kRefuseResend,
      .tc_write_bytes = Write,
      .tc_write_bytes_nonblock = WriteNonblock,
      .tc_read_bytes = Read,
      .tc_close = Close,
  };

  OwnedBytes buffers_;
  const Speech speech_;
  size_t next_piece_ = 0;
  std::string_view arrived_;
  bool ended_ = false;
  // Refers into the Network, whose heard is cleared when the next Converse starts, so the line
  // must be closed by then.
  Speech& heard_;
  bool peer_has_spoken_ = true;  // since the kernel last did
  wex_Closure* handler_ = nullptr;
};

// A port.

struct Mooring : wex_Mooring {
  uint32_t buffer_size;
  bool disabled = false;  // under the network's mutex
};

Mooring& Self(wex_Mooring* self) { return *static_cast<Mooring*>(self); }

wex_Boolean SetRequestHandler(wex_Mooring* /*self*/, wex_Closure* handler, wex_Error* err) {
  Net().port_handler = handler;
  return Succeed(err);
}

// A port that closes wakes the thread that waits on it, as it would a thread in poll.
wex_Boolean WaitForRequest(wex_Mooring* self, wex_Boolean* disabled, wex_Error* err) {
  std::unique_lock lock(Net().mutex);
  // Lets in one caller at a time, and only after every line has closed, which keeps the
  // connections in the script's order. Being disabled ends the wait regardless.
  Net().changed.wait(lock, [self] {
    return Self(self).disabled || (Net().calling_port && Net().lines.empty() && !Net().unspoken.empty());
  });
  *disabled = Self(self).disabled;
  return Succeed(err);
}

wex_Boolean DisableRequestWait(wex_Mooring* self, wex_Error* err) {
  const std::lock_guard lock(Net().mutex);
  Self(self).disabled = true;
  Net().changed.notify_all();
  return Succeed(err);
}

wex_Boolean EnableRequestWait(wex_Mooring* self, wex_Error* err) {
  const std::lock_guard lock(Net().mutex);
  Self(self).disabled = false;
  return Succeed(err);
}

wex_Transport* Accept(wex_Mooring* self, char** peer_info, int32_t* descriptors, wex_Passport* /*passport*/,
                      wex_Error* err) {
  Line* line = Line::Open(Self(self).buffer_size, err);
  if (line && peer_info) *peer_info = wex_StrdupE("TCP 127.0.0.1 2", test::Must());
  *descriptors = line ? 1 : 0;
  return line;
}

wex_Boolean CloseMooring(wex_Mooring* self, int32_t* descriptors, wex_Error* err) {
  delete &Self(self);
  Net().port_handler = nullptr;
  *descriptors = 1;
  return Succeed(err);
}

constexpr wex_Mooring kMooring = {
    .mo_dfd = FixedDescriptors<1>,
    .mo_set_req_handler = SetRequestHandler,
    .mo_wait_for_req = WaitForRequest,
    .mo_disable_req_wait = DisableRequestWait,
    .mo_enable_req_wait = EnableRequestWait,
    .mo_accept_client = Accept,
    .mo_close = CloseMooring,
};

// The creator, whose layer the real transport's parser reads.

struct Creator : wex_TransportCreator {
  std::string layer;
  uint32_t buffer_size;
};

wex_Transport* CreateTransport(wex_TransportCreator* self, wex_Boolean buffered, int32_t* descriptors,
                               wex_Passport* /*passport*/, wex_Error* err) {
  Line* line = Line::Open(buffered ? static_cast<Creator*>(self)->buffer_size : 0, err);
  // Open also returns null when allocation fails, and that error is kept. Only a script that has
  // run out becomes a refusal; Accept leaves the same case as null with success.
  if (!line && Ok(err)) Raise(err, kCommFailure, comm_failure_minor::kConnectRefused);
  *descriptors = line ? 1 : 0;
  return line;
}

wex_Mooring* CreateMooring(wex_TransportCreator* self, wex_TransportInfo* actual, wex_Boolean buffered,
                           int32_t* descriptors, wex_Passport* /*passport*/, wex_Error* err) {
  const Creator& creator = *static_cast<Creator*>(self);
  if (actual) *actual = _wex_PrefixTransportInfo(creator.layer, nullptr, test::Must()).release();
  *descriptors = 1;
  Succeed(err);
  return new Mooring{kMooring, buffered ? creator.buffer_size : 0};
}

constexpr wex_TransportCreator kCreator = {
    .tcr_boundaried = false,
    .tcr_reliable = true,
    .tcr_dfd = FixedDescriptors<1>,
    .tcr_createTransport = CreateTransport,
    .tcr_createMooring = CreateMooring,
    .tcr_close = [](wex_TransportCreator* self) { delete static_cast<Creator*>(self); },
};

wex_TransportCreator* NewCreator(wex_TransportInfo tinfo, wex_Error* err) {
  const std::optional<TcpLayer> layer = _tcp_InterpretInfo(tinfo[0], err);
  return layer ? new Creator{kCreator, tinfo[0], layer->buffer_size} : nullptr;
}

// The newest line goes first, so a connection opened while another is handled finishes before the
// older one resumes. back() is looked up afresh each time because a handler may close its line or
// open more. The port's handler is expected to accept, which uses up a speech and brings the loop
// nearer its end.
void RunHandlers() {
  for (;;) {
    while (!Net().lines.empty()) Net().lines.back()->Arrive();
    if (!Net().port_handler || Net().unspoken.empty()) return;
    Invoke(Net().port_handler);
  }
}

void AwaitThreads() {
  std::unique_lock lock(Net().mutex);
  Net().calling_port = true;
  Net().changed.notify_all();
  // Both are needed: between two callers no line is open though speeches remain, and during the
  // last call no speech remains though its line is open.
  Net().changed.wait(lock, [] { return Net().lines.empty() && Net().unspoken.empty(); });
  Net().calling_port = false;
}

}  // namespace

void ReplaceTcp() {
  const wex_Error outcome = wex_RegisterTransport("tcp", NewCreator, /*replace=*/true);
  test::Require(Ok(&outcome), "replacing tcp");
}

Script Converse(Script script, const std::function<void()>& action) {
  {
    const std::lock_guard lock(Net().mutex);
    Net().unspoken.assign(std::move_iterator(script.begin()), std::move_iterator(script.end()));
    Net().heard.clear();
  }
  action();
  test::Threaded() ? AwaitThreads() : RunHandlers();
  const std::lock_guard lock(Net().mutex);
  // Speeches that no connection took are dropped, so a connection opened later is refused until
  // the next script.
  Net().unspoken.clear();
  return {std::move_iterator(Net().heard.begin()), std::move_iterator(Net().heard.end())};
}

// WaitForInput calls the observer without a test, so to stop observing pass a lambda that does
// nothing, not an empty function.
void ObserveWaits(std::function<void()> observer) { Net().wait_observer = std::move(observer); }

}  // namespace wex::fuzz
