// The TCP transport, and the byte operations over it, against a raw socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <wex/os_threads.h>
#include <wex/tcp.h>

#include <filesystem>
#include <future>
#include <regex>
#include <sstream>

#include "runtime/captured_output.h"
#include "runtime/lock.h"
#include "runtime/trace.h"
#include "support/fast_roads.h"
#include "support/runtime.h"
#include "transports/harness.h"
#include "transports/tcp/tcp_layer.h"
#include "transports/tcp/tcp_transport.h"

namespace wex::test {
namespace {

// Port 0 lets the system choose a free port, so a test that needs the number reads it from the
// layer that Listen reports.
constexpr const char* kLoopback = "tcp_127.0.0.1_0";
constexpr uint32_t kMiB = 1 << 20;

std::string LayerFor(const std::string& host, uint32_t port) {
  return "tcp_" + host + "_" + std::to_string(port);
}

TEST(Tcp, ConnectsAcceptsAndCounts) {
  std::string actual;
  const Mooring mooring = Listen(*Creator({kLoopback}, Must()), &actual, Must());
  EXPECT_THAT(actual, testing::MatchesRegex("tcp_127.0.0.1_[1-9][0-9]*"));
  // No client has connected yet, and accepting must come back empty rather than wait, since this
  // same thread makes the connection later.
  EXPECT_FALSE(Accept(*mooring));

  // Only the low 16 bits of the port count: 40000 would be written as 105536 and still reach
  // 40000.
  const std::string wrapped = LayerFor("127.0.0.1", PortIn(actual) + 65536);
  Transport client = Connect(*Creator({wrapped.c_str()}, Must()), Must());
  std::string peer_info;
  const Transport server = Accept(*mooring, &peer_info);
  ASSERT_TRUE(server);
  EXPECT_THAT(peer_info, testing::MatchesRegex("TCP 127.0.0.1 [0-9]+"));
  Write(client.get(), "hello", Must(), /*flush=*/true);
  EXPECT_EQ(Read(server.get(), 5, Must()), "hello");
  // The client goes before the counts are read, while the server end and the mooring stay open.
  client.reset();

  const auto stats = [] {
    std::array<uint32_t, 7> n;
    wex_tcp_GetStats(&n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6]);
    return n;
  };
  EXPECT_THAT(stats(), testing::ElementsAre(5, 5, 1, 1, 1, 1, 2));
  wex_tcp_InitializeStats();
  // The reset zeroes the first five counts. The sixth stays at 1, and the seventh falls from 2 to
  // 1, the sixth's value.
  EXPECT_THAT(stats(), testing::ElementsAre(0, 0, 0, 0, 0, 1, 1));
}

TEST(Tcp, ReportsWhyItCannotConnectOrListen) {
  wex_Error err;
  // Names that stand for a default address are refused as bad parameters when connecting, unlike
  // the port without a listener below, which is a communication failure.
  for (const char* defaulted : {"tcp_localhost_9", "tcp_0_9"}) {
    EXPECT_FALSE(Connect(*Creator({defaulted}, Must()), &err));
    EXPECT_THAT(err, Raised(wex_ET_bad_param, 12));
  }
  EXPECT_FALSE(Connect(*Creator({LayerFor("127.0.0.1", FreePort()).c_str()}, Must()), &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 2));

  // This socket has to stay open through the attempt, so that its port is in use when the mooring
  // tries to bind it.
  const RawSocket taken = RawSocket::Listen();
  EXPECT_FALSE(Listen(*Creator({LayerFor("127.0.0.1", taken.port()).c_str()}, Must()), nullptr, &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 1));
}

// Where this process's socket that listens on the port is bound.
std::string ListeningAddress(uint16_t port) {
  // Goes through the descriptors this process has open; those that are not sockets fail
  // getsockname and are passed over.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename());
    sockaddr_in address = {};
    socklen_t size = sizeof address;
    int listening = 0;
    socklen_t length = sizeof listening;
    // Matching the port is not enough, because an accepted connection has the same local port as
    // its listener; SO_ACCEPTCONN tells the two apart. The address is looked at only once
    // getsockname has filled it in.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sin_family == AF_INET &&
        ntohs(address.sin_port) == port &&
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) {
      return inet_ntoa(address.sin_addr);
    }
  }
  return "none";
}

// The address is only ever given to bind.
TEST(Tcp, MooringOnAForeignAddressListensOnLoopbackAloneAndQueuesManyClients) {
  std::string actual;
  const Mooring mooring = Listen(*Creator({"tcp_192.0.2.77_0"}, Must()), &actual, Must());
  ASSERT_THAT(actual, testing::StartsWith("tcp_127.0.0.1_"));
  EXPECT_EQ(ListeningAddress(PortIn(actual)), "127.0.0.1");
  const OwnedCreator creator = Creator({actual.c_str()}, Must());
  std::vector<Transport> clients;
  // All forty connect before the first is accepted, on one thread, so the mooring's queue has to
  // hold them all.
  for (int i = 0; i < 40; ++i) clients.push_back(Connect(*creator, Must()));
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(Accept(*mooring));
}

TEST(Tcp, TakesBufferSizesFromTheLayerTheDefaultAndTheEnvironment) {
  // Hexadecimal is accepted, so this asks for 8192 bytes. It sets the kernel's buffer and leaves
  // the transport's own at 4096, as the next line shows.
  setenv("WEX_TCP_KERNEL_BUFFERSIZE", "0x2000", 1);
  EXPECT_EQ(Connected({kLoopback}).get()->tr_out_limit, 4096u);
  EXPECT_EQ(wex_tcp_SetDefaultBuffersize(100), 0u);
  EXPECT_EQ(Connected({kLoopback}).get()->tr_out_limit, 100u);
  // A size given in the layer wins over the default of 100 set above and is brought into range: 3
  // is raised to 16, and 1000000000 is cut to 4 MiB. Zero is not raised but means no buffer at
  // all.
  EXPECT_EQ(Connected({"tcp_127.0.0.1_0_3"}).get()->tr_out_limit, 16u);
  EXPECT_EQ(Connected({"tcp_127.0.0.1_0_1000000000"}).get()->tr_out_limit, 4u << 20);
  const Connected unbuffered({"tcp_127.0.0.1_0_0"});
  EXPECT_EQ(unbuffered.get()->tr_out_buff, nullptr);

  int size = 0;
  socklen_t length = sizeof size;
  getsockopt(AsTcpTransport(unbuffered.get())->socket(), SOL_SOCKET, SO_SNDBUF, &size, &length);
  EXPECT_EQ(size, 2 * 0x2000);  // the system doubles it
}

TEST(Tcp, WritesOfEverySizeArriveInOrderAndLeaveRoom) {
  for (const char* layer : {kLoopback, "tcp_127.0.0.1_0_1", "tcp_127.0.0.1_0_40", "tcp_127.0.0.1_0_0"}) {
    const Connected c({layer});
    std::string written;
    // The sizes lie on both sides of 16 and of 1024, with an empty write among them, and follow
    // one another so that each meets a buffer filled to a different level.
    for (const size_t size : {1, 15, 16, 17, 0, 1023, 1023, 1023, 1000, 12, 1024, 3, 5000, 24}) {
      Write(c.get(), Pattern(size), Must());
      written += Pattern(size);
      // After any write a buffered transport must still have 16 bytes free for the next small
      // value. A 16-byte buffer can meet that only when it is empty. The unbuffered layer is
      // exempt.
      EXPECT_TRUE(!c.get()->tr_out_buff || OutputRoom(c.get()) >= 16) << layer << ' ' << size;
    }
    // The last bytes may still be in the buffer, and the peer would wait for them in vain without
    // this push.
    c.get()->tr_class->tc_push(c.get(), Must());
    EXPECT_EQ(c.peer.Receive(written.size()), written) << layer;
  }
}

TEST(Tcp, BufferedHeadAndBulkBodyLeaveInOneSend) {
  const Connected c({kLoopback});
  Write(c.get(), Pattern(1023), Must());
  // The 1023 bytes fit in the 4096-byte buffer, so nothing has gone to the socket yet.
  EXPECT_EQ(c.Sends(), 0u);
  Write(c.get(), Pattern(1024), Must());
  c.get()->tr_class->tc_push(c.get(), Must());
  EXPECT_EQ(c.peer.Receive(2047), Pattern(1023) + Pattern(1024));
  // Counted after the push, so a separate send for the head, or a further one for a remainder,
  // would show up here.
  EXPECT_EQ(c.Sends(), 1u);
}

TEST(Tcp, BlockingWriteOutlastsAStalledReaderAndFailsOnALostOne) {
  Connected c({kLoopback});
  const std::string bulk = Pattern(8 * kMiB);
  size_t taken = 0;
  // Nobody reads yet, so this goes on until a write takes nothing, which leaves the connection
  // full.
  while (const uint32_t more =
             WriteNonblocking(c.get(), std::string_view(bulk).substr(taken), true, nullptr)) {
    taken += more;
  }
  // Had everything been taken, the blocking write below would have nothing to wait for and the
  // test would show nothing.
  ASSERT_LT(taken, bulk.size());
  // The reader needs its own thread, since the write below cannot finish until somebody drains the
  // socket.
  auto received = std::async(std::launch::async, [&] { return c.peer.Receive(bulk.size()); });
  // Flushing matters: a tail left in the buffer would keep the reader waiting for its full count.
  Write(c.get(), std::string_view(bulk).substr(taken), Must(), /*flush=*/true);
  EXPECT_TRUE(received.get() == bulk);

  c.peer.Reset();
  wex_Error err;
  EXPECT_FALSE(Write(c.get(), bulk, &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 9));
}

TEST(Tcp, NonblockingWritesToAFullSocketTakeWhatFitsAndSaySo) {
  // Set before the connections are made, so that each gets a small kernel buffer that soon fills.
  setenv("WEX_TCP_KERNEL_BUFFERSIZE", "4096", 1);
  for (const bool flush : {false, true}) {
    for (const size_t size : {7, 1000, 3000}) {
      Connected c({kLoopback});
      const std::string piece = Pattern(size);
      std::string written;
      wex_Boolean all_written = true;
      // Starts as if a whole piece had been taken, and ends with the first piece taken only in
      // part or not at all.
      for (uint32_t taken = size; taken == size;) {
        taken = WriteNonblocking(c.get(), piece, flush, &all_written);
        written += piece.substr(0, taken);
        ASSERT_GE(OutputRoom(c.get()), 16u);
        // When flushing, all_written may be true only if the output buffer is empty too; a piece
        // taken whole but still buffered does not count as written.
        ASSERT_FALSE(flush && all_written && c.get()->tr_out_next > 0);
      }
      EXPECT_FALSE(all_written);
      // The reader starts first because the socket is full and the push would otherwise block. It
      // reads to the end of the stream, so the transport has to be closed before its result is
      // asked for.
      auto received = std::async(std::launch::async, [&] { return c.peer.ReceiveAll(); });
      c.get()->tr_class->tc_push(c.get(), Must());
      c.transport.reset();
      EXPECT_TRUE(received.get() == written) << size << ' ' << flush;
    }
  }
}

TEST(Tcp, ReadsSmallValuesThroughTheBufferAndStopsAtTheEnd) {
  const Connected c({kLoopback});
  wex_Transport* t = c.get();
  WatchReceives();
  c.Feed("abcdefghij");
  EXPECT_EQ(AsText({InputWindow(t, 4, Must()), 4}), "abcd");
  // The first receive brought all ten bytes, so this value comes out of the buffer and leaves "ij"
  // there.
  EXPECT_EQ(AsText({InputWindow(t, 4, Must()), 4}), "efgh");
  EXPECT_EQ(Receives(), 1u);

  wex_Error err;
  wex_TransportReport report;
  // Asking for no bytes is refused, and so is beginning a message, since plain TCP has no message
  // boundaries.
  t->tr_class->tc_read_bytes(t, nullptr, 0, &report, &err);
  EXPECT_THAT(err, Raised(wex_ET_internal, 18));
  EXPECT_EQ(BeginInput(t, &err), wex_header_error);
  EXPECT_THAT(err, Raised(wex_ET_internal, 19));
  // A window can be at most 16 bytes, so 17 is refused.
  EXPECT_FALSE(_wex_transportGetInputBuffer(t, 17, &err));
  EXPECT_THAT(err, Raised(wex_ET_internal, 4));

  c.peer.Send("klmn");
  c.peer.FinishSending();
  // This value is split: "ij" was left in the buffer and "kl" comes with the next receive. The
  // window must still present the four bytes in one piece. Afterwards "mn" remains, too short for
  // the last window once the stream has ended.
  EXPECT_EQ(AsText({InputWindow(t, 4, Must()), 4}), "ijkl");
  EXPECT_FALSE(InputWindow(t, 4, &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 6));
}

// The trace shows each receive and send, the socket's own steps within them, and the end of the stream.
TEST(Tcp, TracesEachReceiveAndSend) {
  const Connected c({kLoopback});
  wex_Transport* t = c.get();
  CapturedOutput output;
  wex_SetDebugLevel(kTraceTcp | kTraceConnection);
  c.Feed("abc");
  EXPECT_EQ(AsText({InputWindow(t, 3, Must()), 3}), "abc");
  Write(t, "xy", Must(), /*flush=*/true);
  // Without a flush this byte waits in the buffer until the push, which is why the trace has one
  // send of 2 bytes and another of 1.
  Write(t, "z", Must());
  t->tr_class->tc_push(t, Must());
  c.peer.FinishSending();
  wex_Error err;
  EXPECT_FALSE(InputWindow(t, 1, &err));
  wex_SetDebugLevel(0);
  EXPECT_EQ(c.peer.Receive(3), "xyz");
  // Setting the mask prints a banner of its own.
  std::string traces;
  std::istringstream lines(output.Take());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("WEX: ") || line.starts_with("_wex_")) traces += line + "\n";
  }
  traces = std::regex_replace(traces, std::regex("0x[0-9a-f]+"), "P");
  // Descriptor numbers vary from run to run. A call printed as "(12, 4096)" becomes "FD 4096)",
  // which is why the expected lines have a closing bracket without an opening one.
  traces = std::regex_replace(traces, std::regex("FD [0-9]+|\\([0-9]+,"), "FD");
  // The first line shows a receive that asks for 4096 bytes, a whole buffer, although only 3 were
  // wanted.
  EXPECT_EQ(traces,
            "_wex_NbSockRead FD 4096) got 3 bytes\n"
            "WEX: _tcp_ReadBytes(self=P): read 3 bytes from FD, eof=F\n"
            "WEX:  (newtcp/Write) self=P: writing 2 bytes from P to FD.\n"
            "_wex_SockWrite FD P, 2) wrote 2 bytes\n"
            "WEX:  (newtcp/Write) self=P: writing 1 bytes from P to FD.\n"
            "_wex_SockWrite FD P, 1) wrote 1 bytes\n"
            "_wex_NbSockRead: Clean EOF detected on FD.\n"
            "WEX: _tcp_ReadBytes(self=P): read 0 bytes from FD, eof=T\n");
}

TEST(Tcp, WhatFollowsARunReadStraightIntoItsBlockComesInTheSameRead) {
  SKIP_WITHOUT_FAST_ROADS();
  const Connected c({kLoopback});
  wex_Transport* t = c.get();
  const std::string run = Pattern(10000);
  c.Feed(run + "tail");
  std::string read(run.size(), '\0');
  _wex_transportReadBytes(t, reinterpret_cast<uint8_t*>(read.data()), read.size(), Must());
  EXPECT_TRUE(read == run);
  // Looked at before anything asks for the tail: the four bytes can be in the buffer only if an
  // earlier receive brought them.
  ASSERT_EQ(BufferedInput(t), 4u);
  EXPECT_EQ(AsText({InputWindow(t, 4, Must()), 4}), "tail");
}

TEST(Tcp, RunsGrowWithWhatArrives) {
  Connected c({kLoopback});
  const std::string run = Pattern(3 * kMiB + 5);
  // Sent from another thread, because the stream is far longer than a socket can be counted on to
  // hold before somebody reads.
  auto sent = std::async(std::launch::async, [&] {
    c.peer.Send(Pattern(100000) + run + Pattern(2 * kMiB));
    c.peer.Close();
  });
  SkipBytes(c.get(), 100000, Must());
  const OwnedBytes bytes = ReadRun(c.get(), run.size(), Must());
  // One byte more than the run is compared, since the block has a zero after its last byte.
  EXPECT_TRUE(AsText({bytes.get(), run.size() + 1}) == run + '\0');

  // Room for the announced count could not be had at all.
  wex_Error err;
  // Only 2 MiB follow before the peer closes. The error must be the end of the stream, not a lack
  // of memory, so the block has to grow with the bytes that arrive and not with the count
  // announced.
  EXPECT_FALSE(ReadRun(c.get(), UINT32_MAX, &err));
  EXPECT_THAT(err, Raised(wex_ET_comm_failure, 6));
}

// The kernel's copy into a block runs at a tenth of its speed where the block lies 1 to 31 bytes after the
// kernel's own page, so a long run's block begins a page wherever the heap would have put it.
TEST(Tcp, ALongRunIsReadIntoABlockThatBeginsAPage) {
  struct Case {
    size_t head;
    uint32_t run;
  };
  // The head is skipped first, so that the run starts at different places in what has been
  // received; the odd 5 bytes make a run that is no whole number of pages.
  const Case cases[] = {{0, kLongRun}, {16, kMiB}, {1000, kMiB + 5}, {16, 3 * kMiB + 5}};
  Connected c({kLoopback});
  for (const Case& test : cases) {
    // Blocks of odd sizes held meanwhile move where a fresh one would lie.
    std::vector<OwnedBytes> odd;
    for (const size_t size : {test.head + 40, kMiB + test.head + 40, size_t{test.run} + 24})
      odd.push_back(Allocate<uint8_t>(size, Must()));
    const std::string run = Pattern(test.run);
    auto sent = std::async(std::launch::async, [&] { c.peer.Send(Pattern(test.head) + run); });
    SkipBytes(c.get(), test.head, Must());
    const OwnedBytes bytes = ReadRun(c.get(), test.run, Must());
    // The sender must be done before the next case writes to the same socket.
    sent.get();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.get()) % kPageSize, 0u) << test.head << " " << test.run;
    EXPECT_TRUE(AsText({bytes.get(), run.size() + 1}) == run + '\0');
  }
}

// Either buffer that proves too small for what passes through it grows to one that begins a page, since the
// start of each long message passes through it.
TEST(Tcp, ABufferThatGrowsBeginsAPage) {
  const Connected c({kLoopback});
  wex_Transport* t = c.get();
  // Blocks of odd sizes held meanwhile move where a fresh one would lie.
  const std::array odd = {Allocate<uint8_t>(40, Must()), Allocate<uint8_t>(5000, Must())};
  const std::string stream = Pattern(3 * kUsualBufferSize);
  c.Feed(stream);
  EXPECT_EQ(Read(t, 100, Must()), stream.substr(0, 100));
  ASSERT_EQ(t->tr_in_limit, kUsualBufferSize);  // the read filled the usual buffer
  // 100 bytes are read already, so this skips exactly the rest of the first bufferful, and the
  // next read has to receive afresh.
  SkipBytes(t, kUsualBufferSize - 100, Must());
  EXPECT_EQ(Read(t, 100, Must()), stream.substr(kUsualBufferSize, 100));
  EXPECT_GT(t->tr_in_limit, kUsualBufferSize);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t->tr_in_buff) % kPageSize, 0u);

  const std::string piece = Pattern(1000);
  for (int i = 0; i < 4; ++i) Write(t, piece, Must());
  // 4000 bytes and these 90 make 4090, which leaves 6 of 4096 free, fewer than the 16 a write must
  // leave.
  Write(t, Pattern(90), Must());  // which leaves too little room, so the buffer leaves and grows
  EXPECT_GT(t->tr_out_limit, kUsualBufferSize);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t->tr_out_buff) % kPageSize, 0u);
  // No push comes before this, so the peer gets the bytes only because the full buffer was sent on
  // its own.
  EXPECT_EQ(c.peer.Receive(4090), piece + piece + piece + piece + Pattern(90));
}

// Nor does the next such run wait on fresh pages: the block of the last serves it, as it grows.
TEST(Tcp, ALongRunThatComesAgainLandsInPagesThatAreThereAlready) {
  constexpr uint32_t kSize = 3 * kMiB + 5;
  const auto faults = [] {
    rusage usage;
    // Counts this thread's faults alone, so those of the sending thread do not disturb the figure.
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
  };
  Connected c({kLoopback});
  const std::string run = Pattern(kSize);
  long fresh = 0;
  // The first round may fault in every page it touches, and its block is freed as the round ends.
  // The second overwrites the count, so only its faults are judged.
  for (int time = 0; time < 2; ++time) {
    auto sent = std::async(std::launch::async, [&] { c.peer.Send(run); });
    const long before = faults();
    const OwnedBytes bytes = ReadRun(c.get(), kSize, Must());
    fresh = faults() - before;
    sent.get();
    EXPECT_TRUE(AsText({bytes.get(), kSize}) == run);
  }
  // With pages of 4096 bytes the run covers 768, so fewer than 96 faults are allowed, where a
  // block of untouched pages could cost one for each.
  EXPECT_LT(fresh, static_cast<long>(kSize / kPageSize / 8));

  // A shorter run that the last one's block serves holds no more than it needs.
  const std::string shorter = Pattern(kLongRun);
  auto sent = std::async(std::launch::async, [&] { c.peer.Send(shorter); });
  const OwnedBytes bytes = ReadRun(c.get(), kLongRun, Must());
  sent.get();
  EXPECT_TRUE(AsText({bytes.get(), kLongRun}) == shorter);
  // The earlier block had room for more than 3 MiB; the surplus must not stay with the shorter
  // run.
  EXPECT_LT(Capacity(bytes.get()), 2 * kLongRun);
}

// With allocations traced, a short run is read with the one allocation it needs, and nothing is moved.
TEST(Tcp, AShortRunIsReadWithTheOneAllocationItNeeds) {
  const Connected c({kLoopback});
  c.Feed("short");
  CapturedOutput output;
  wex_SetDebugLevel(kTraceMalloc);
  const OwnedBytes bytes = ReadRun(c.get(), 5, Must());
  wex_SetDebugLevel(0);
  // The length of 6 takes in the literal's own terminating zero, to match the zero that follows
  // the run.
  EXPECT_TRUE(AsText({bytes.get(), 6}) == std::string("short", 6));
  const std::string traces = output.Take();
  int reallocations = 0;
  for (size_t at = traces.find("wex_realloc"); at != std::string::npos;
       at = traces.find("wex_realloc", at + 1))
    ++reallocations;
  EXPECT_EQ(reallocations, 1) << traces;
}

TEST(Tcp, TricklingStreamCostsNoMoreMemoryThanItsBytes) {
  const Connected c({"tcp_127.0.0.1_0_0"});
  // One byte per receive is the worst case for a buffer that grows by a fixed amount each time: 16
  // bytes for each of 5000 receives would come to 80000.
  WatchReceives(1);
  c.peer.Send(Pattern(5000));
  c.FinishFeeding();
  ByteBuffer message;
  wex_TransportReport report;
  _wex_transportReadMessage(c.get(), message, &report, Must());
  EXPECT_EQ(message.text(), Pattern(5000));
  // Plain TCP marks no end of message, so the message runs until the peer finishes sending.
  EXPECT_TRUE(report.tr_eof);
  EXPECT_LE(message.capacity(), 8192u);
}

TEST(Tcp, HandlersAreReplacedAndGetALastCall) {
  std::string actual;
  Mooring mooring = Listen(*Creator({kLoopback}, Must()), &actual, Must());
  Transport server;
  Handler replaced;
  Handler accept([&] {
    // The handler runs once more after the mooring has been let go, and must not accept on it
    // then; the input handler below guards its server likewise.
    if (mooring) server = Accept(*mooring);
  });
  mooring->mo_set_req_handler(mooring.get(), &replaced, Must());
  mooring->mo_set_req_handler(mooring.get(), &accept, Must());
  const RawSocket peer = RawSocket::Connect(PortIn(actual));
  ASSERT_TRUE(RunUntil([&] { return server != nullptr; }));
  // Setting the second handler displaced the first, so the connection woke only the one set last.
  EXPECT_EQ(replaced.runs, 0);

  Handler input([&] {
    if (server) Read(server.get(), 1, Must());
  });
  ASSERT_TRUE(_wex_SetTransportInputHandler(server.get(), &input, Must()));
  peer.Send("xy");
  ASSERT_TRUE(RunUntil([&] { return input.runs == 1; }));
  // The first run read "x" only. The answer is false this time because "y" has already arrived
  // with it, and waiting on the socket would not announce it.
  EXPECT_FALSE(_wex_SetTransportInputHandler(server.get(), &input, Must()));
  server.reset();
  mooring.reset();
  // Each handler ran once for real, and its second run is the last call made after its transport
  // or mooring was closed.
  EXPECT_TRUE(RunUntil([&] { return input.runs == 2 && accept.runs == 2; }));
}

TEST(Tcp, DisablingEndsAWaitWhileAReadSitsItOut) {
  wex_InitializeOSThreading(Must());
  const Connected idle({kLoopback});
  const Connected busy({kLoopback});
  wex_Transport* t = idle.get();
  auto disabled = std::async(std::launch::async, [&] {
    wex_Boolean flag = false;
    t->tr_class->tc_wait_for_input(t, &flag, nullptr, Must());
    return flag;
  });
  auto read = std::async(std::launch::async, [&] { return Read(busy.get(), 2, Must()); });
  {
    // The wait is disabled and enabled with wex_cmu held, each time in a scope of its own, so that
    // the lock is free again before this thread waits for the others.
    Lock lock(wex_cmu);
    t->tr_class->tc_disable_wait(t, Must());
  }
  // Nothing is ever sent to the idle transport, so only the disabling can end its wait. The
  // enabling comes after this, since a waiter that started late could otherwise miss it and wait
  // for good.
  EXPECT_TRUE(disabled.get());
  // Sent while waits are still disabled: the read on the other transport must have neither failed
  // nor returned early, and delivers these bytes in the end.
  busy.peer.Send("ok");
  {
    Lock lock(wex_cmu);
    t->tr_class->tc_enable_wait(t, Must());
  }
  EXPECT_EQ(read.get(), "ok");
}

}  // namespace
}  // namespace wex::test
