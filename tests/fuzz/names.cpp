// The name service's operations over IIOP, with the threads that serve it. An input is a script of GIOP
// messages, whose sizes the harness mends, from clients that call the root context and the contexts they
// make. The service lasts from input to input; each leaves its root as it found it.
#include <wex/iiop.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "fuzz/network.h"
#include "fuzz/site.h"
#include "fuzz/target.h"
#include "names/name_service.h"
#include "runtime/memory.h"
#include "support/must.h"
#include "support/raw_socket.h"

namespace wex::fuzz {
namespace {

using names::ContextRef;
using names::NameService;
using names::NamingContext;
using test::FromHex;
using test::Word;

constexpr char kServerId[] = "names";
constexpr char kRootKey[] = "NameService";
constexpr char kContextTypeId[] = "IDL:omg.org/CosNaming/NamingContext:1.0";

// Big-endian CDR, enough to write the requests of a client.
class Cdr {
 public:
  Cdr& Long(uint32_t value) {
    Align(4);
    bytes_ += Word(value);
    return *this;
  }
  Cdr& Short(uint16_t value) {
    Align(2);
    bytes_ += static_cast<char>(value >> 8);
    bytes_ += static_cast<char>(value);
    return *this;
  }
  Cdr& Octet(uint8_t value) {
    bytes_ += static_cast<char>(value);
    return *this;
  }
  Cdr& Counted(std::string_view run) {
    Long(run.size());
    bytes_ += run;
    return *this;
  }
  Cdr& String(const std::string& text) { return Counted(text + '\0'); }
  Cdr& Raw(std::string_view run) {
    Align(4);
    bytes_ += run;
    return *this;
  }

  const std::string& bytes() const { return bytes_; }

 private:
  void Align(size_t to) { bytes_.resize((bytes_.size() + to - 1) / to * to, '\0'); }

  std::string bytes_;
};

std::string KeyOf(const std::string& server_id, const std::string& handle) {
  return std::string("wex\0", 4) + kContextTypeId + '\0' + server_id + '\0' + handle + '\0';
}

std::string KeyOfContext(const std::string& handle) { return KeyOf(kServerId, handle); }

// A reference in the form a request carries it: the type id and one IIOP profile.
std::string Ior(const std::string& type_id, const std::string& key) {
  Cdr profile;
  profile.Octet(0).Octet(1).Octet(0).String("127.0.0.1").Short(1).Counted(key);
  Cdr ior;
  ior.String(type_id).Long(1).Long(0).Counted(profile.bytes());
  return ior.bytes();
}

std::string ContextIor(const std::string& handle) { return Ior(kContextTypeId, KeyOfContext(handle)); }
const std::string kThing = Ior("IDL:Test/Thing:1.0", "thing");
// A context of another service, which answers from the script's next connection.
const std::string kElsewhere = Ior(kContextTypeId, KeyOf("other", "far"));

// "a/b.kind" is two components.
Cdr& PutName(Cdr& out, const std::string& text) {
  std::vector<std::string> parts;
  for (size_t from = 0; !text.empty() && from <= text.size();) {
    const size_t slash = std::min(text.find('/', from), text.size());
    parts.push_back(text.substr(from, slash - from));
    from = slash + 1;
  }
  out.Long(parts.size());
  for (const std::string& part : parts) {
    const size_t dot = part.find('.');
    out.String(part.substr(0, dot)).String(dot == std::string::npos ? "" : part.substr(dot + 1));
  }
  return out;
}

std::string NameOf(const std::string& text) {
  Cdr name;
  return PutName(name, text).bytes();
}

// A GIOP 1.0 request, whose size the harness writes in.
std::string Request(const std::string& key, const std::string& operation, const std::string& arguments = {}) {
  static uint32_t serial = 0;
  Cdr message;
  message.Raw("GIOP" + FromHex("01 00 00 00 00000000"));
  message.Long(0).Long(++serial).Octet(1).Counted(key).String(operation).Counted("");
  message.Raw(arguments);
  return message.bytes();
}

std::string ToRoot(const std::string& operation, const std::string& arguments = {}) {
  return Request(kRootKey, operation, arguments);
}

std::string Bind(const char* operation, const std::string& name, const std::string& ior) {
  Cdr arguments;
  return ToRoot(operation, PutName(arguments, name).Raw(ior).bytes());
}

// One connection that sends the requests in turn.
std::string Connection(const std::vector<std::string>& requests) {
  std::string script;
  for (const std::string& request : requests) script += (script.empty() ? "" : "<wait>") + request;
  return script;
}

class Names : public Target {
 public:
  Names() : server_(StartServer()), service_(new NameService(server_, FileInAFolderOfItsOwn())) {
    root_ = c32::Narrow<NamingContext>(service_->FindOrCreateRoot(RootHandle()));
    test::Require(root_ != nullptr, "making the root context");
    // A binding that no input is likely to name keeps the root from being destroyed.
    const std::string kept = std::string(kKept) + '\0' + '\0';
    service_->Follow(root_, {names::ContextMethod::bind, names::NameView(kept, 1), root_});
    std::thread([server = server_] { server.Serve(); }).detach();
  }

  std::vector<std::string> Seeds() override {
    const std::string count = Word(1);
    return {
        Connection({ToRoot("bind_new_context", NameOf("a")), Bind("bind", "a/b.x", kThing),
                    ToRoot("resolve", NameOf("a/b.x")), Bind("rebind", "a/b.x", kThing),
                    ToRoot("list", count), ToRoot("unbind", NameOf("a/b.x")), ToRoot("resolve", NameOf("a")),
                    ToRoot("unbind", NameOf("a"))}),
        Connection({ToRoot("new_context"), Bind("bind_context", "c", ContextIor("1")),
                    Bind("rebind_context", "c", ContextIor("1")),
                    Request(KeyOfContext("1"), "bind_new_context", NameOf("d")),
                    Request(KeyOfContext("1"), "list", Word(0)), ToRoot("unbind", NameOf("c/d")),
                    Request(KeyOfContext("1"), "destroy")}),
        Connection({ToRoot("resolve", NameOf("missing")), ToRoot("resolve", NameOf("")),
                    Bind("bind", "t", kThing), Bind("bind", "t", kThing), ToRoot("resolve", NameOf("t/u")),
                    ToRoot("destroy"), Bind("bind_context", "e", kElsewhere),
                    ToRoot("resolve", NameOf("e/f"))}) +
            "<next>" + Cdr().Raw("GIOP" + FromHex("01 00 00 01 00000000")).Long(0).Long(1).Long(0).bytes(),
        Connection({Bind("bind_context", "loop", ContextIor(RootHandle())),
                    ToRoot("resolve", NameOf("loop/loop/loop")), ToRoot("list", Word(UINT32_MAX))}),
    };
  }

  void Run(std::string_view input) override {
    Converse(ParseScript(input, Framing::kGiop));
    Tidy();
  }

 private:
  static constexpr char kKept[] = "\x01kept";

  static c32::Server StartServer() {
    names::CosNaming__InitializeServer();
    ReplaceTcp();
    c32::Error err;
    return c32::Server::WEX_C_InitializeServer(kServerId, "iiop_1_0_1", kTcp, err).value();
  }

  static const std::string& RootHandle() {
    static const std::string handle = [] {
      const OwnedString text(wex_IIOP_IHFromObjectKey(reinterpret_cast<const uint8_t*>(kRootKey),
                                                      sizeof kRootKey - 1, test::Must()));
      return std::string(text.get());
    }();
    return handle;
  }

  // Every save writes a new file beside the old one and renames it into place, so the file and its lock live
  // in a folder of the process's own, which goes when the process ends.
  static const std::string& BackingFolder() {
    static const std::string* const folder = [] {
      std::string pattern = std::filesystem::temp_directory_path() / "wex_fuzz.names.XXXXXX";
      test::Require(mkdtemp(pattern.data()) != nullptr, "making a folder for the backing file");
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(BackingFolder(), ignored);
      });
      return new std::string(pattern);
    }();
    return *folder;
  }

  static names::BackingFile FileInAFolderOfItsOwn() {
    return names::BackingFile::Open(BackingFolder() + "/names").value();
  }

  // Takes apart what the input made that the root can reach, so that contexts that name each other go and
  // the next input meets the same root.
  void Tidy() {
    std::set<const NamingContext*> seen;
    Empty(root_, seen);
  }

  void Empty(const ContextRef& context, std::set<const NamingContext*>& seen) {
    if (!context->table() || !seen.insert(context.get()).second) return;
    const std::optional<NameService::Listing> listing =
        service_->NamingImpl_NamingContext_list(*context, UINT32_MAX);
    if (!listing) return;
    for (const auto& binding : listing->first.records) {
      if (context == root_ && binding->id == kKept && binding->kind.empty()) continue;
      const std::string texts = binding->id + '\0' + binding->kind + '\0';
      service_->Follow(context, {names::ContextMethod::unbind, names::NameView(texts, 1), nullptr});
      if (ContextRef inner = c32::Narrow<NamingContext>(binding->object); inner && inner != root_) {
        Empty(inner, seen);
        service_->NamingImpl_NamingContext_destroy(*inner);
      }
    }
  }

  const c32::Server server_;
  NameService* const service_;  // never freed: its threads serve it when the process ends
  ContextRef root_;
};

}  // namespace

OwnedTarget NamesTarget() { return std::make_unique<Names>(); }

}  // namespace wex::fuzz
