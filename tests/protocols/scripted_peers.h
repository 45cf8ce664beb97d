// The two ends of a record-marked connection, played by hand against the kernel.
#pragma once

#include <gtest/gtest.h>

#include <fstream>

#include "support/echo_checks.h"
#include "support/errors.h"
#include "support/must.h"
#include "support/raw_socket.h"

namespace wex::test {

inline std::string Normalised(std::string_view digits) { return ToHex(FromHex(digits)); }

inline uint32_t CrcOf(std::string_view text) { return wex_CRC32(text.data(), text.size()); }

inline std::string EchoMethodFor(const Value& value) {
  return std::string("Echo_") + value.type->names[0].name;
}

// With a method "Nothing"; a singleton unless `singleton_info` is null.
inline wex_Class* PlainType(const char* id, const char* singleton_info) {
  return Define(
      {.name = std::string("Test.") + id, .id = id, .methods = {{"Nothing"}}, .singleton = singleton_info});
}

inline uint32_t EchoMethodId(const std::string& name) {
  wex_Method* method = nullptr;
  for (uint32_t i = 0; (method = wex_MethodNOfClass(EchoType(), i)); ++i) {
    if (name == wex_NameOfMethod(method)) break;
  }
  return wex_IDOfMethod(method);
}

// Runs an action from the main loop, which is to say during the next wait for a reply.
class Meanwhile {
 public:
  explicit Meanwhile(std::function<void()> action) : action_(std::move(action)) {
    wex_DoSoon(&closure_, Must());
  }

 private:
  std::function<void()> action_;
  wex_Closure closure_ = {nullptr, [](void* self) { static_cast<Meanwhile*>(self)->action_(); }, this};
};

// A server with one object, whose instance handle is "echo" unless another is given. It needs no thread
// while messages are small.
class ScriptedServer {
 public:
  // The reply's header for a request, which has to repeat its serial number.
  using Header = std::function<std::string(const std::string& request)>;

  ScriptedServer(const char* pinfo, wex_Class* type, const char* instance_handle = "echo")
      : id_("scripted" + std::to_string(++count_)), pinfo_(pinfo), object_(ObjectOf(type, instance_handle)) {}

  const Ref& object() const { return object_; }
  // Another object of the server, whose calls share its connection.
  Ref ObjectOf(wex_Class* type, const char* instance_handle) const {
    const std::string tcp = "tcp_127.0.0.1_" + std::to_string(listener_.port());
    const char* const tinfo[] = {"sunrpcrm", tcp.c_str(), nullptr};
    char* handle = wex_FormSBH(id_.c_str(), instance_handle, wex_IDOfClass(type), pinfo_, tinfo, Must());
    Ref object = Ref::Of(handle, type);
    wex_free(handle);
    return object;
  }
  const std::string& id() const { return id_; }
  // The last one that arrived.
  const std::string& request() const { return request_; }

  const std::string& Receive() {
    if (client_.fd() < 0) client_ = listener_.Accept();
    return request_ = client_.ReceiveRecord();
  }
  void Send(const std::string& message) const { client_.Send(Record(message)); }
  // What arrives, marks and all, until the client closes the connection. The next Receive takes another.
  std::string ReceiveUntilHangUp() {
    std::string rest = client_.ReceiveAll();
    client_.Close();
    return rest;
  }

  // Makes a call, and answers it with the header and what the digits spell.
  Outcome Answer(const std::string& method, Values arguments, const Header& header, std::string_view digits,
                 const CallOptions& options = {}) {
    PendingCall call(object_, method, std::move(arguments), options);
    Send(header(Receive()) + FromHex(digits));
    return call.Finish();
  }

  // Calls method `method` of the echo type with the object and the run, through the kernel's entry points and
  // sized where the call asks for it, and answers with the header. Expects the call to ask for sizes as
  // `sized` says, and the request to have arrived whole before it is finished as `whole_early` says (where
  // it has not, the test waits out its time limit).
  void CallWithRun(uint32_t method, const std::string& run, bool sized, bool whole_early,
                   const Header& header) {
    SCOPED_TRACE(testing::Message() << "method " << method << ", " << run.size() << " bytes");
    const auto* data = reinterpret_cast<const uint8_t*>(run.data());
    wex_Call call = {};
    wex_Connection* opened = nullptr;
    ASSERT_TRUE(wex_StartCall(&call, object_.server(), EchoType(), wex_MethodNOfClass(EchoType(), method),
                              ClientLanguage(), nullptr, &opened, Must()));
    ASSERT_EQ(wex_CallNeedsSizing(&call), sized);
    const uint32_t size = sized ? object_.SizeOf(&call, true, EchoType(), Must()) +
                                      wex_SizeOfBytes(&call, data, run.size(), 0, Must())
                                : 0;
    wex_StartRequest(&call, size, Must());
    wex_OutputObjectID(&call, object_.Enter(), true, EchoType(), Must());
    wex_OutputBytes(&call, data, run.size(), 0, Must());
    if (whole_early) Receive();
    wex_FinishRequest(&call, Must());
    if (!whole_early) Receive();
    Send(header(request_));
    uint32_t exception = 0;
    EXPECT_EQ(wex_GetReply(&call, &exception, &opened, Must()), wex_PE_Success);
    wex_FinishCall(&call, Must());
  }

  // Expects a sample to leave as the digits, and to be read back from them.
  void ExpectEncoding(const char* sample, const char* digits, const Header& header) {
    SCOPED_TRACE(sample);
    EXPECT_TRUE(Returned(Answer("Nothing", {}, header, "")));
    const size_t start = request_.size();
    const Value& value = SampleNamed(sample);
    EXPECT_TRUE(Returned(Answer(EchoMethodFor(value), {value}, header, digits), {value}));
    EXPECT_EQ(ToHex(request_.substr(start)), Normalised(digits));
  }

 private:
  static inline int count_ = 0;

  std::string id_;
  const char* pinfo_;
  RawSocket listener_ = RawSocket::Listen();
  RawSocket client_;
  Ref object_;
  std::string request_;
};

// A client of a process whose greeting is a handle.
class ScriptedClient {
 public:
  explicit ScriptedClient(Child& server) : socket_(RawSocket::Connect(TcpPortOf(server.Greeting()))) {}

  void Send(const std::string& message) const { socket_.Send(Record(message)); }

  // The reply, in the form of ToHex; empty if the server closes the connection instead.
  std::string Ask(const std::string& message) const {
    Send(message);
    return ToHex(socket_.ReceiveRecord());
  }

 private:
  RawSocket socket_;
};

// The most address space that a process has had so far.
inline uint64_t PeakMegabytes(const Child& process) {
  std::ifstream status("/proc/" + std::to_string(process.pid()) + "/status");
  std::string word;
  while (status >> word && word != "VmPeak:") {
  }
  uint64_t kilobytes = 0;
  Require(static_cast<bool>(status >> kilobytes), "VmPeak");
  return kilobytes / 1024;
}

}  // namespace wex::test
