/*
 * Tests the socket functions over real loopback connections. The fixture connects near_ to a
 * listener and accepts the other end as far_; tests mostly read and write at near_ with the
 * runtime's functions, while ReadFar drains far_, on a second thread where the data may exceed
 * what the kernel buffers. Errors that are hard to provoke come from replaced send and receive
 * procedures, which apply to the whole process and are put back at the end of each such test.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/sockets.h"
#include "runtime/socket_io.h"
#include "runtime/text.h"
#include "support/errors.h"
#include "support/raw_socket.h"

namespace wex::test {
namespace {

using platform::Descriptor;
using platform::SocketFault;

// Waits without limit. The system also returns for an error or a hang-up that was not asked for,
// so a return does not mean success: after a connect, the outcome must still be asked for.
void Await(const Descriptor& socket, short events) {
  pollfd wanted = {socket.get(), events, 0};
  ASSERT_EQ(poll(&wanted, 1, -1), 1);
}

// A connection over the loopback interface.
class Sockets : public testing::Test {
 protected:
  void SetUp() override {
    listener_ = platform::OpenTcpSocket();
    // Port 0 lets the system choose a free port, which is read back for the connect below.
    ASSERT_TRUE(platform::Bind(listener_.get(), {platform::kLoopbackAddress, 0}));
    ASSERT_TRUE(platform::Listen(listener_.get(), 1));
    near_ = platform::OpenTcpSocket();
    // The result is not looked at, since a connect that does not block usually reports that it is
    // still in progress; the outcome is checked once the socket is writable.
    platform::Connect(near_.get(), *platform::LocalEndpoint(listener_.get()));
    Await(near_, POLLOUT);
    ASSERT_EQ(platform::ConnectOutcome(near_.get()).fault(), SocketFault::kNone);
    // Accepting does not block either, so the connection must have arrived first.
    Await(listener_, POLLIN);
    far_ = platform::Accept(listener_.get(), &peer_);
    ASSERT_TRUE(far_);
  }

  // Reads at the far end, a little at a time, until there are `length` bytes or the stream ends.
  std::string ReadFar(size_t length) {
    std::string bytes;
    wex_TransportReport report = {};
    wex_Error err = wex_success_err;
    // An error ends the loop too, so the result may be short and callers compare it with what was
    // sent.
    while (bytes.size() < length && !report.tr_eof && Ok(&err)) {
      char piece[1000];
      Await(far_, POLLIN);
      // Never asks for more than is still wanted, so later bytes stay in the stream: for 1500
      // bytes, at most 1000 are read first and then at most 500.
      bytes.append(piece, _wex_NbSockRead(far_.get(), piece, std::min(sizeof piece, length - bytes.size()),
                                          &report, &err));
    }
    return bytes;
  }

  // Lingering for zero seconds makes the close reset the connection instead of ending the stream
  // in order, so later writes at the near end fail.
  void ResetFar() {
    const linger abort = {.l_onoff = 1, .l_linger = 0};
    setsockopt(far_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    far_.Close();
  }

  Descriptor listener_, near_, far_;
  platform::Endpoint peer_;
  wex_TransportReport report_ = {};
  wex_Error err_;
  char byte_ = 0;
};

TEST_F(Sockets, KnowTheirPeersAndWhyAConnectionFailed) {
  EXPECT_STREQ(platform::FormatAddress(peer_.address).data(), "127.0.0.1");
  EXPECT_EQ(peer_.port, platform::LocalEndpoint(near_.get())->port);
  EXPECT_TRUE(fcntl(far_.get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(platform::Accept(listener_.get(), nullptr));
  // Read right after the failed call, before another call can overwrite the error.
  EXPECT_EQ(platform::LastSocketError().fault(), SocketFault::kWouldBlock);

  const Descriptor refused = platform::OpenTcpSocket();
  // The peer's address is that of near_, a port that is in use but on which nobody listens, so the
  // connection is refused.
  EXPECT_FALSE(platform::Connect(refused.get(), peer_));
  ASSERT_EQ(platform::LastSocketError().fault(), SocketFault::kInProgress);
  Await(refused, POLLOUT);
  EXPECT_EQ(platform::ConnectOutcome(refused.get()).fault(), SocketFault::kRefused);
}

TEST_F(Sockets, AReadTellsSilenceFromTheEndOfTheStream) {
  // With length 1 there is nothing to read yet; with length 0 the system's own result is 0, which
  // must not be taken for the end of the stream.
  for (const size_t length : {1, 0}) {
    EXPECT_EQ(_wex_NbSockRead(near_.get(), &byte_, length, &report_, &err_), 0U);
    EXPECT_FALSE(report_.tr_eof);
  }
  far_.Close();
  Await(near_, POLLIN);
  EXPECT_EQ(_wex_NbSockRead(near_.get(), &byte_, 1, &report_, &err_), 0U);
  EXPECT_TRUE(report_.tr_eof);
  EXPECT_THAT(err_, Succeeded());
}

TEST_F(Sockets, AHugeWriteReachesASlowReaderOnAHighDescriptorUntilItResets) {
  // Beyond 1023, the highest descriptor that a select set can hold. The soft limit is raised
  // first, as duplicating to a number above it would fail.
  constexpr int kHighDescriptor = 1500;
  rlimit limit = {};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  near_ = Descriptor(fcntl(near_.get(), F_DUPFD_CLOEXEC, kHighDescriptor));
  ASSERT_GE(near_.get(), kHighDescriptor);
  // A buffer of 64 KiB against a body of 8 MiB makes the write wait for the reader again and
  // again.
  platform::SetSendBufferSize(near_.get(), 1 << 16);

  std::string body;
  for (int i = 0; body.size() < (8 << 20); ++i) body += std::to_string(i);
  const std::string whole = "head" + body + "tail";
  std::thread reader([&] {
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes.
    EXPECT_TRUE(ReadFar(whole.size()) == whole);
    ResetFar();
  });
  const Bytes pieces[] = {{}, AsBytes("head"), AsBytes(body), {}, AsBytes("tail")};
  EXPECT_TRUE(_wex_BlockingSockWrite(near_.get(), pieces, &err_)) << err_;
  // The reader has reset the connection when it is joined, so the writes below are sure to meet
  // the reset.
  reader.join();

  // The second failure is the one that would raise SIGPIPE.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(_wex_BlockingSockWrite(near_.get(), pieces, &err_));
    EXPECT_THAT(err_, Raised(kCommFailure, 9));
  }
  EXPECT_EQ(_wex_NbSockWrite(near_.get(), AsBytes("x"), &err_), 0U);
  EXPECT_THAT(err_, Raised(kCommFailure, 9));
}

// A write stops early where a long run lies a few bytes behind where the kernel would put it, so that the
// kernel's copy lands it further on; every byte still arrives once, in order.
TEST_F(Sockets, ALongRunThatAWriteCutsShortArrivesWhole) {
  constexpr size_t kPage = 4096;
  constexpr size_t kRunLength = 300'000;
  constexpr size_t kBlockSize = 80 * kPage;  // room for the run at any place in its first page
  std::unique_ptr<uint8_t, decltype(&std::free)> block(
      static_cast<uint8_t*>(std::aligned_alloc(kPage, kBlockSize)), &std::free);
  ASSERT_TRUE(block);
  // The second term shifts the pattern every 251 bytes, so it does not simply repeat every 256 and
  // a misplaced stretch shows.
  for (size_t i = 0; i < kBlockSize; ++i) block.get()[i] = static_cast<uint8_t>(i * 7 + i / 251);
  struct Case {
    size_t head_length;
    size_t lag;  // how much further into a page the run's first byte is sent than it lies
  };
  for (const Case c :
       {Case{5, 1}, Case{5, 31}, Case{38, 22}, Case{40'000, 1}, Case{40'000, 0}, Case{12, 32}}) {
    const std::string head(c.head_length, 'h');
    // Places the run so that its address within a page is behind its position in the stream by the
    // lag: 5 bytes ahead at a lag of 1 put it at offset 4. Adding a page keeps the difference from
    // going below zero, as with 12 and 32, which give 4076.
    const Bytes run(block.get() + (c.head_length - c.lag + kPage) % kPage, kRunLength);
    const Bytes pieces[] = {AsBytes(head), run, AsBytes("tail")};
    const std::string whole = head + std::string(AsText(run)) + "tail";
    std::string received;
    std::thread reader([&] { received = ReadFar(whole.size()); });
    EXPECT_TRUE(_wex_BlockingSockWrite(near_.get(), pieces, &err_)) << err_;
    reader.join();
    EXPECT_TRUE(received == whole) << c.head_length << " bytes ahead at a lag of " << c.lag;
  }
}

TEST_F(Sockets, MorePiecesThanOneCallGathersArriveInOrder) {
  const std::string text = "the quick brown fox jumps over the lazy dog";
  std::vector<Bytes> pieces;
  for (size_t i = 0; i < text.size(); ++i) pieces.push_back(AsBytes(text).subspan(i, 1));
  // All 43 pieces of one byte go out in this one call, so it must gather again after the first
  // batch.
  EXPECT_EQ(_wex_NbSockWrite(near_.get(), pieces, &err_), text.size());
  EXPECT_EQ(ReadFar(text.size()), text);
}

TEST_F(Sockets, AReplacedSendProcedureSeesEveryByte) {
  static std::string seen;
  // Takes a single byte however many are offered, so the writer has to go on within a piece and
  // step over the empty one: four calls for "abcd".
  wex_SetRecvSendProcs(nullptr, [](int, const void* bytes, size_t, int flags) -> ssize_t {
    EXPECT_EQ(flags, 0);
    seen += *static_cast<const char*>(bytes);
    return 1;
  });
  const Bytes pieces[] = {AsBytes("ab"), {}, AsBytes("cd")};
  EXPECT_EQ(_wex_NbSockWrite(near_.get(), pieces, &err_), 4U);
  EXPECT_EQ(seen, "abcd");
  wex_SetRecvSendProcs(nullptr, nullptr);
}

TEST_F(Sockets, ReadsAndWritesClassifyErrors) {
  const struct {
    int number;
    bool ends_stream;
    wex_ErrorType read;
    wex_ErrorType write;
  } cases[] = {
      {EAGAIN, false, wex_ET_success, wex_ET_success},
      {EINPROGRESS, false, wex_ET_success, kInternal},
      {ECONNRESET, true, wex_ET_success, kCommFailure},
      {ETIMEDOUT, true, wex_ET_success, kCommFailure},
      {ENETUNREACH, true, wex_ET_success, kCommFailure},
      {ENOBUFS, false, kInternal, kCommFailure},
      {EBADF, false, kInternal, kInternal},
  };
  wex_SetRecvSendProcs([](int, void*, size_t, int) { return FailAfterInterruption(); },
                       [](int, const void*, size_t, int) { return FailAfterInterruption(); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // Set before the calls, as the procedures have no other way to learn which error to fail with.
    // The error and the report are reused from row to row, so each call must also clear what the
    // last one left.
    error_under_test = c.number;
    EXPECT_EQ(_wex_NbSockRead(near_.get(), &byte_, 1, &report_, &err_), 0U);
    EXPECT_THAT(err_, Raised(c.read));
    EXPECT_EQ(report_.tr_eof, c.ends_stream);
    EXPECT_EQ(_wex_NbSockWrite(near_.get(), AsBytes("x"), &err_), 0U);
    EXPECT_THAT(err_, Raised(c.write));
  }
  wex_SetRecvSendProcs(nullptr, nullptr);
}

TEST(Host, InventsIdsThatCountUp) {
  // The last part of an id is a counter that starts at 0 in each process, so this expects that no
  // id was made before.
  for (const unsigned count : {0, 1}) {
    const String pattern = Format("([0-9.]+|unknownhost)\\.%x\\.[0-9a-f]{8}\\.%x", getpid(), count);
    EXPECT_THAT(OwnedString(wex_InventID()).get(), testing::MatchesRegex(pattern.c_str()));
  }
  // Only the first call answers true; asking uses the answer up.
  EXPECT_TRUE(wex_SIGPIPE_Handled());
  EXPECT_FALSE(wex_SIGPIPE_Handled());
}

}  // namespace
}  // namespace wex::test
