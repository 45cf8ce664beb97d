/*
 * Spells out, byte by byte, messages of Sun RPC, GIOP, HTTP and record marking for the fuzzer's
 * seeds. Small helpers build counted runs and GIOP messages, and the public functions join these
 * into scripts for the serving or the calling end. The marks "<wait>" and "<next>" divide a script
 * into turns and connections. Request ids are fixed, so a reply fits only the call with that
 * number.
 */
#include "fuzz/foreign.h"

#include "protocols/iiop/giop.h"
#include "support/echo.h"
#include "support/raw_socket.h"

namespace wex::fuzz {
namespace {

using namespace test;

// The length leaves out the padding: "key" becomes the word 3, three bytes and one zero. Runs
// therefore end on a multiple of four and can simply be joined.
std::string Counted(const std::string& run) {
  return Word(run.size()) + run + std::string(Padding(run.size(), sizeof(uint32_t)), '\0');
}

// GIOP, big-endian.

std::string CdrText(const std::string& text) { return Counted(text + '\0'); }

// The header takes 12 bytes, which the size does not count. The third of the hex bytes is the byte
// order, 0 for big-endian.
std::string Giop(MessageType type, const std::string& body = "") {
  return "GIOP" + FromHex("01 00 00") + static_cast<char>(type) + Word(body.size()) + body;
}

std::string EchoKey() {
  return Counted(FromHex("77657800") + kEchoId + '\0' + "site" + '\0' + "echo" + '\0');
}

std::string GiopRequest(const char* operation, const std::string& arguments = "") {
  // No service contexts, request id 1, and a reply wanted. The three zeros after that flag align
  // the length of the key; the empty run after the operation is the principal.
  return Giop(MessageType::kRequest, FromHex("00000000 00000001 01000000") + EchoKey() + CdrText(operation) +
                                         Counted("") + arguments);
}

std::string GiopReply(uint32_t request_id, ReplyStatus status, const std::string& body = "") {
  return Giop(MessageType::kReply, Word(0) + Word(request_id) + Word(status) + body);
}

std::string ForeignIor() {
  const std::string profile = FromHex("00010000") + CdrText("host1") + Word(1) + Counted("key");
  return CdrText(kEchoId) + Word(1) + Word(0) + Counted(profile);
}

}  // namespace

Foreign ForeignSunRpc() {
  const std::string call = FromHex("00000001 00000000 00000002 00061a79 00000001 00000000");
  // Stamp 0, machine "host", user 7, group 8 and one further group, 9.
  const std::string unix_credentials =
      Word(0) + Counted("host") + FromHex("00000007 00000008 00000001 00000009");
  return {{call + Word(1) + Counted(unix_credentials) + Word(0) + Counted("")},
          {FromHex("00000001 00000001 00000001 00000000 00000002 00000002"),
           FromHex("00000001 00000001 00000000 00000000 00000000 00000002 00000001 00000001")}};
}

Foreign ForeignGiop() {
  const std::string transient = CdrText("IDL:omg.org/CORBA/TRANSIENT:1.0") + Word(0) + Word(1);
  // A forwarded or disconnected client tries again, and the script's next connection answers it.
  const std::string then_success = "<next>" + GiopReply(1, NO_EXCEPTION);
  return {
      {GiopRequest("_is_a", CdrText(kThingId)), GiopRequest("_non_existent"),
       GiopRequest("Pass", ForeignIor()), Giop(MessageType::kLocateRequest, Word(1) + EchoKey()),
       Giop(MessageType::kCancelRequest, Word(1)), Giop(MessageType::kCloseConnection),
       Giop(MessageType::kMessageError)},
      {GiopReply(1, LOCATION_FORWARD, ForeignIor()) + then_success, GiopReply(1, SYSTEM_EXCEPTION, transient),
       Giop(MessageType::kLocateReply, Word(1) + Word(OBJECT_HERE)),
       Giop(MessageType::kCloseConnection) + then_success, Giop(MessageType::kMessageError)}};
}

Foreign ForeignHttp() {
  // Starts with the last header, so it can complete the head of a request or of a reply. The chunk
  // of 3 bytes has an extension, and a trailer follows the empty chunk.
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nX-Late: z\r\n\r\n";
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: Keep-Alive\r\n\r\nhi";
  return {{"POST /doc?a%20b HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n" + chunked,
           "GET http://h:1/doc;p?q HTTP/1.0\r\nConnection: close\r\nX-A: b\r\n c\r\n\r\n", "GET /doc\r\n"},
          {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n" + chunked,
           "HTTP/1.1 301 Moved\r\nLocation: http://h:2/moved?q\r\nContent-Length: 0\r\n\r\n<next>" + ok,
           "HTTP/1.1 302 Found\r\nLocation: /moved\r\nContent-Length: 0\r\n\r\n<wait>" + ok,
           "HTTP/1.0 404 Not Found\r\nConnection: close\r\n\r\nto the end"}};
}

Foreign ForeignRecords() {
  // The top bit of the first three marks is clear, so the record goes on after fragments of 0, 1
  // and 4 bytes. The waits also split a fragment in the middle.
  const std::string fragments = Word(0) + Word(1) + "a<wait>" + Word(4) + "bc<wait>de" + Record("fgh");
  return {{fragments}, {fragments}};
}

std::vector<std::string> NameServiceReplies() {
  const std::string rest_of_name = Word(1) + CdrText("id") + CdrText("kind");
  const auto raising = [](const std::string& name, const std::string& members) {
    return GiopReply(2, USER_EXCEPTION,
                     CdrText("IDL:omg.org/CosNaming/NamingContext/" + name + ":1.0") + members);
  };
  // The first call asks whether the object is a naming context, and the byte 1 says yes; the
  // second reply then answers request 2.
  const std::string is_a_context = GiopReply(1, NO_EXCEPTION, "\1") + "<wait>";
  return {is_a_context + GiopReply(2, NO_EXCEPTION, ForeignIor()),
          is_a_context + raising("NotFound", Word(0) + rest_of_name),
          is_a_context + raising("CannotProceed", CdrText("") + Word(0) + rest_of_name)};
}

}  // namespace wex::fuzz
