// The targets for values and types that describe themselves: anys, pickles and ancestry strings.
#include <sstream>

#include "core/types/ancestry.h"
#include "fuzz/site.h"
#include "fuzz/target.h"
#include "protocols/pickle/pickle_slots.h"
#include "runtime/error.h"
#include "support/must.h"

namespace wex::fuzz {
namespace {

using namespace test;

const Endpoint& Iiop() {
  static const auto* endpoint = new Endpoint{"iiop_1_0_1", {kTcp}};
  return *endpoint;
}

Values SmallSamplesAndObjects() {
  Values values = SmallSamples();
  values.push_back(AsValue({}));
  values.push_back(AsValue(Ref::Of(Client(Iiop()).Handle("other", kEchoId, "elsewhere"), EchoType())));
  return values;
}

// The kernel remembers what it has been told of a type's id. So that an input does not depend on those before
// it, this mark in an id stands for letters that are new each time.
constexpr std::string_view kNewIdMark = "New#";

std::string WithNewIds(std::string_view input) {
  constexpr uint32_t kLetters = 64;
  static uint32_t uses = 0;
  std::string letters;
  for (uint32_t rest = uses++; letters.size() < kNewIdMark.size(); rest /= kLetters)
    letters += static_cast<char>('?' + rest % kLetters);
  return Replaced(std::string(input), kNewIdMark, letters);
}

// An input is an any, which a server reads and sends back.
class Anys : public Target {
 public:
  Anys() {
    StartSite();
    const std::string request = RequestWith(Cardinal(0));
    request_head_ = request.substr(0, request.size() - 2 * sizeof(uint32_t));  // the kind and the value
  }

  std::vector<std::string> Seeds() override {
    std::vector<std::string> seeds;
    for (const Value& value : SmallSamplesAndObjects()) {
      const std::string any = RequestWith(value).substr(request_head_.size());
      seeds.push_back(any);
      seeds.push_back(Replaced(any, "Test", kNewIdMark));
    }
    return seeds;
  }

  void Run(std::string_view input) override {
    Serve(Iiop(), ParseScript(request_head_ + WithNewIds(input), Framing::kGiop));
  }

 private:
  static std::string RequestWith(const Value& value) {
    const Client client(Iiop());
    const Script said = Converse(Script(1), [&] {
      client.Call(Ref::Of(client.Handle("relay", wex_IDOfClass(RelayType())), RelayType()), "Relay",
                  {{.type = TypeOf(wex_TypeID_wex_pickle), .members = {value}}});
    });
    return said.at(0).empty() ? RequestWith(Cardinal(0)) : said[0][0];
  }

  std::string request_head_;
};

// An input is a pickle of either format.
class Pickles : public Target {
 public:
  Pickles() { StartSite(); }

  std::vector<std::string> Seeds() override {
    std::vector<std::string> seeds;
    for (const Value& value : SmallSamplesAndObjects()) {
      seeds.push_back(Pickled(value, Must()));
      seeds.push_back(InFormat3(value));
    }
    return seeds;
  }

  void Run(std::string_view input) override {
    // A block of exactly its size, so that the sanitizer sees a read beyond it.
    std::vector<uint8_t> bytes(input.begin(), input.end());
    const wex_Pickle pickle = {static_cast<uint32_t>(bytes.size()), bytes.data()};
    AskAbout(pickle);
    LocalError err;
    const Value value = Unpickled(std::string(input), &err);
    if (Ok(&err)) Pickled(value, &err);
  }

 private:
  static std::string InFormat3(const Value& value) {
    wex_Call call = {};
    _wex_pickle3_StartPickle(&call, nullptr, Must());
    wex_WritePickle(&call, 0, value.type->uid, Must());
    WriteValue(&call, value, Must());
    wex_Pickle pickle = {};
    wex_EndPickle(&call, &pickle, Must());
    const OwnedBytes owned(pickle.bytes);
    return {pickle.bytes, pickle.bytes + pickle.length};
  }

  static void AskAbout(wex_Pickle pickle) {
    LocalError of_kind;
    wex_PickleTypeKind(pickle, &of_kind);
    LocalError of_types;
    char** uids = nullptr;
    uint32_t count = 0;
    if (!wex_PickleTypes(pickle, &uids, &count, &of_types)) return;
    for (char* uid : std::span(uids, count)) wex_free(uid);
    wex_free(uids);
  }
};

// An input is an ancestry string on each line. The types that are defined here form a diamond.
class Ancestry : public Target {
 public:
  Ancestry() {
    StartRuntime(Threading::kSingle);
    Define({.name = "Test.A", .id = "A"});
    Define({.name = "Test.B", .id = "B", .supertypes = {"A"}});
    Define({.name = "Test.C", .id = "C", .supertypes = {"A"}});
    Define({.name = "Test.D", .id = "D", .supertypes = {"B", "C"}});
  }

  std::vector<std::string> Seeds() override {
    return {"D(B(A),C(A))", "New#(B(A),A)", "New#(B,C)", "New#1(New#2(New#1,C))\nNew#3(New#2,D)\nNew#2",
            "New#(B,"};
  }

  void Run(std::string_view input) override {
    std::istringstream lines(WithNewIds(input));
    for (std::string line; std::getline(lines, line);) {
      _wex_StringToClass(line);
      _wex_ClassOfUnknownTypeID(line.c_str());
    }
  }
};

}  // namespace

OwnedTarget AnysTarget() { return std::make_unique<Anys>(); }
OwnedTarget PicklesTarget() { return std::make_unique<Pickles>(); }
OwnedTarget AncestryTarget() { return std::make_unique<Ancestry>(); }

}  // namespace wex::fuzz
