// References of every form. An input is a reference, and then the script of the servers that it leads to.
// If the first byte is odd, the reference is the bytes of an IOR, and the harness spells them out.
#include <wex/http.h>
#include <wex/iiop.h>
#include <wex/w3ng.h>

#include "fuzz/foreign.h"
#include "fuzz/site.h"
#include "fuzz/target.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "support/must.h"
#include "support/raw_socket.h"
#include "web/http/resource.h"

namespace wex::fuzz {
namespace {

using namespace test;

constexpr std::string_view kIorPrefix = "IOR:";

// The first byte is taken modulo kSpellings, which counts the spellings: 3 gives 1, kIorBytes.
enum Spelling { kText, kIorBytes, kSpellings };

// Every form that the object's reference can take.
std::vector<std::string> FormsOf(const Ref& object) {
  std::vector<std::string> forms = {object.Handle()};
  for (const auto form : {wex_IOROfObject, wex_IOR2OfObject, wex_URLOfObject, wex_w3ng_URLOfObject}) {
    // A fresh error for each form: one that can't be made for this object is left out, and the
    // next is still tried.
    LocalError ignored;
    if (const OwnedString text{form(object.get(), &ignored)}) forms.emplace_back(text.get());
  }
  return forms;
}

// A call makes the kernel read the contact info.
void Use(const std::string& reference) {
  LocalError ignored;
  const Ref object = Ref::Of(reference, wex_rootClass, &ignored);
  if (!object) return;
  // The forms are dropped; making them runs each conversion on a reference that came from the
  // input.
  FormsOf(object);
  if (wex_IsSubObjectType(object.type(), ResourceType())) {
    Call(object, "GET", RequestFor());
  } else {
    wex_Connection* opened = nullptr;
    wex_PingObject(object.get(), &opened);
  }
}

class References : public Target {
 public:
  References() { StartSite(); }

  std::vector<std::string> Seeds() override {
    std::vector<std::string> references = {
        "wexsbh:site/echo;IDL%3AUnknown%3A1.0;sunrpc_2_0x61a78_7@sunrpcrm=tcp_h_1_64;courier@inmem",
        "iiop:1.0//h:1/NameService",
        "iioploc://h1,1.0@h2:2000/a%20b",
        "http://h:81/a/b%20;wex_extra_tinfo=sunrpcrm?q",
        "w3ng:site/echo;cinfo=w3ng_1@w3mux_7_there=tcp_h_1",
        "wex:site/"
        "echo;IDL%3ATest%2FEcho%3A1.0;iiop@gss_1_1.3.6.1.4.1.32473.1_1.3.6.1.4.1.32473.3:a=sunrpcrm=tcp_h_"
        "1",
    };
    AddFormsOfExported(references);
    std::vector<std::string> seeds;
    for (const std::string& reference : references) {
      // Whatever protocol the reference names, the replies are those of the IIOP server that
      // Record runs, so some seeds pair a reference with another protocol's answers.
      const Script replies = Record({"iiop_1_0_1", {kTcp}}, [&] { Use(reference); }).replies;
      const std::string rest = "<next>" + FormatScript(replies, Framing::kNone);
      seeds.push_back(Byte(kText) + reference + rest);
      // A second seed holds the same IOR as raw bytes, so that a mutation changes the encoded data
      // and not a hex digit.
      if (reference.starts_with(kIorPrefix))
        seeds.push_back(Byte(kIorBytes) + FromHex(reference.substr(kIorPrefix.size())) + rest);
    }
    for (const std::string& replies : NameServiceReplies())
      seeds.push_back(Byte(kText) + "iiopname://h:1/shelf.dir/a%2Fb<next>" + replies);
    return seeds;
  }

  void Run(std::string_view input) override {
    const bool spell_out = TakeByte(input) % kSpellings == kIorBytes;
    Script script = ParseScript(input, Framing::kNone);
    // Splitting gives at least one part, so both fronts exist even when no input is left. The
    // reference ends at the first "<wait>" or "<next>"; pieces between a "<wait>" and the "<next>"
    // go with the erase.
    std::string reference = script.front().front();
    script.erase(script.begin());
    // Bytes 01 and 02 become "IOR:0102".
    if (spell_out) reference = std::string(kIorPrefix) + Replaced(ToHex(reference), " ", "");
    Converse(std::move(script), [&] { Use(reference); });
  }

 private:
  static void AddFormsOfExported(std::vector<std::string>& references) {
    const Endpoint endpoints[] = {{"iiop_1_0_1", {kTcp}},
                                  {"http_1_1", {kTcp}},
                                  {"w3ng", {"sunrpcrm", kTcp}},
                                  {"sunrpc", {"sunrpcrm", kTcp}}};
    // `sizeof` counts the terminating null, so 1 is taken off to leave the 3 bytes of the key.
    const OwnedString foreign_key(wex_IIOP_IHFromObjectKey(AsBytes("key").data(), sizeof "key" - 1, Must()));
    for (const Endpoint& endpoint : endpoints) {
      Server server("site");
      server.Listen(endpoint);
      for (const Ref& object : {server.Export(EchoType(), "echo"), server.Export(ResourceType(), "/doc"),
                                server.Export(RelayType(), foreign_key.get())}) {
        // The forms are copied out as strings while the server still exports the object, and they
        // outlive it.
        for (const std::string& form : FormsOf(object)) references.push_back(form);
      }
    }
  }
};

}  // namespace

OwnedTarget ReferencesTarget() { return std::make_unique<References>(); }

}  // namespace wex::fuzz
