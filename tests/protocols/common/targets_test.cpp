// The object a request is addressed to, over the big-endian encodings: found by an instance handle of any
// length, whether the handle has come whole or in pieces, with what follows it read from the right place.
#include "protocols/scripted_peers.h"
#include "protocols/sunrpc/messages.h"

namespace wex::test {
namespace {

using namespace std::string_literals;

std::string Half(uint32_t value) { return Word(value).substr(2); }

// How an encoding puts a request to Add(2, 3) together, and the answers it expects.
struct Encoding {
  std::string pinfo;
  uint32_t unit;                         // what a run is padded to
  std::string (*count)(uint32_t value);  // of a string's bytes
  std::string (*header)(uint32_t add);   // up to the target
  std::string sum, garbage;              // the reply, as ToHex gives it
};

const Encoding kEncodings[] = {
    {"sunrpc", 4, Word, [](uint32_t add) { return CallHeader(add) + FromHex(kNoCredentials); },
     Accepted("00000000 00000005"), kGarbageArguments},
    {"courier", 2, Half,
     [](uint32_t add) { return FromHex("0000 0007") + Half(0x11) + Word(CrcOf(kEchoId)) + Half(add); },
     Normalised("0002 0007 00000005"), Normalised("0001 0007 0003")},
};

std::string Request(const Encoding& encoding, uint32_t server_crc, const std::string& handle) {
  const size_t padding = -handle.size() & (encoding.unit - 1);
  return encoding.header(EchoMethodId("Add")) + Word(server_crc) + encoding.count(handle.size()) + handle +
         std::string(padding, '\0') + Word(2) + Word(3);
}

// A message in two fragments, the first `split` bytes long.
std::string InTwoFragments(const std::string& message, size_t split) {
  constexpr uint32_t kLastFragment = 0x80000000;
  return Word(split) + message.substr(0, split) + Word(kLastFragment | (message.size() - split)) +
         message.substr(split);
}

class Targets : public testing::TestWithParam<Encoding> {};

TEST_P(Targets, AreFoundByHandlesOfAnyLengthWholeOrInPieces) {
  const Encoding& encoding = GetParam();
  const std::vector<std::string> handles = {
      "a", "ab", "abc", "abcd", "abcde", std::string(127, 'l'), std::string(128, 'm'), std::string(300, 'n')};
  Child server([&](Parent& parent) {
    StartRuntime(Threading::kSingle);
    Server own("server");
    own.Listen({.pinfo = encoding.pinfo});
    Ref object;
    for (const std::string& handle : handles) object = own.Export(EchoType(), handle);
    own.Export(Define({.name = "Test.Louder", .id = "IDL:Test/Louder:1.0", .supertypes = {kEchoId}}),
               "below");
    own.Export(wex_FindClassFromID(kThingId), "above");
    parent.GreetAndServe(object.Handle());
  });
  const uint32_t crc = CrcOf("server");
  const ScriptedClient client(server);
  for (const std::string& handle : handles) {
    EXPECT_EQ(client.Ask(Request(encoding, crc, handle)), encoding.sum) << handle.size();
  }
  EXPECT_EQ(client.Ask(Request(encoding, crc, "abcdef")), encoding.garbage);
  EXPECT_EQ(client.Ask(Request(encoding, crc + 1, "abc")), encoding.garbage);

  // Each straight after an object's handle of the same length, which it differs from in one byte.
  const std::string near_misses[] = {"b", "abd", "abcdx", std::string(126, 'l') + 'x',
                                     std::string(60, 'l') + 'x' + std::string(66, 'l')};
  for (const std::string& miss : near_misses) {
    const std::string& found = *std::ranges::find(handles, miss.size(), &std::string::size);
    EXPECT_EQ(client.Ask(Request(encoding, crc, found)), encoding.sum) << found.size();
    EXPECT_EQ(client.Ask(Request(encoding, crc, miss)), encoding.garbage) << miss.size();
  }
  // The target is of the method's type or of one below it, whether or not it was found last.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(client.Ask(Request(encoding, crc, "below")), encoding.sum);
    EXPECT_EQ(client.Ask(Request(encoding, crc, "above")), encoding.garbage);
    EXPECT_EQ(client.Ask(Request(encoding, crc, "above")), encoding.garbage);
  }
  // A handle stands for its text up to a NUL, after the object of that text or another.
  for (const std::string& handle : {"ab\0"s, "ab\0zz"s, "ab\0"s}) {
    EXPECT_EQ(client.Ask(Request(encoding, crc, handle)), encoding.sum) << ToHex(handle);
    EXPECT_EQ(client.Ask(Request(encoding, crc, "ab")), encoding.sum);
  }

  const RawSocket socket = RawSocket::Connect(TcpPortOf(server.Greeting()));
  const std::string request = Request(encoding, crc, "abcde");
  const size_t handle_at = request.find("abcde");
  for (const size_t split : {handle_at - 1, handle_at, handle_at + 2, handle_at + 5}) {
    socket.Send(InTwoFragments(request, split));
    EXPECT_EQ(ToHex(socket.ReceiveRecord()), encoding.sum) << split;
  }
}

INSTANTIATE_TEST_SUITE_P(, Targets, testing::ValuesIn(kEncodings),
                         [](const auto& info) { return info.param.pinfo; });

}  // namespace
}  // namespace wex::test
