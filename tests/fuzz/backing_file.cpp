// The name service's backing file. What has loaded must load again once it has been saved.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz/site.h"
#include "fuzz/target.h"
#include "names/file_format.h"
#include "names/name_service.h"
#include "names/persistence.h"
#include "support/must.h"

namespace wex::fuzz {
namespace {

using namespace names;

constexpr char kServerId[] = "names";

c32::Server StartServer() {
  CosNaming__InitializeServer();
  ReplaceTcp();
  c32::Error err;
  return c32::Server::WEX_C_InitializeServer(kServerId, "iiop_1_0_1", kTcp, err).value();
}

// In the folder for temporary files, until the process ends.
const std::string& ScratchPath() {
  // The process id in the name keeps processes that fuzz side by side off each other's files. The
  // destructor of a static runs at a normal exit; a killed process leaves its files behind.
  static const struct Scratch {
    ~Scratch() {
      unlink(path.c_str());
      unlink((path + ".lock").c_str());
    }
    std::string path = std::filesystem::temp_directory_path() / ("wex_fuzz." + std::to_string(getpid()));
  } scratch;
  return scratch.path;
}

class BackingFiles : public Target {
 public:
  std::vector<std::string> Seeds() override {
    // The last number matches the bindings that follow each context's line: "up" for the inner
    // one, "in" and "a b" for the root. The two contexts bind each other, and "up" refers to the
    // root before the root's own line.
    const StoredContext root = {kServerId, "root", 2};
    const StoredContext inner = {kServerId, "1", 1};
    const std::string contexts = LineOf(inner) + LineOf(StoredBinding{"up", "", root}) + LineOf(root) +
                                 LineOf(StoredBinding{"in", "dir", inner});
    std::vector<std::string> seeds;
    for (const std::string& handle : Handles()) {
      for (const BindingType type : {BindingType::nobject, BindingType::ncontext})
        seeds.push_back(contexts + LineOf(StoredBinding{"a b", "", StoredReference{type, handle}}));
    }
    return seeds;
  }

  void Run(std::string_view input) override {
    // The temporary stream is closed at the end of this statement, so the whole input is in the
    // file before it is opened for loading.
    std::ofstream(ScratchPath(), std::ios::binary) << input;
    if (LoadAndSave()) test::Require(LoadAndSave(), "a saved file does not load");
  }

 private:
  std::vector<std::string> Handles() const {
    const std::string foreign = "wex:far/it;IDL%3AThing%3A1.0;iiop_1_0_1@tcp_127.0.0.1_2";
    return {foreign, server_.WEX_C_SBHToObject(foreign)->ior().ToText(),
            "wex:names/root;IDL%3AThing%3A1.0;iiop_1_0_1@tcp_127.0.0.1_1", "nonsense"};
  }

  bool LoadAndSave() {
    BackingFile file = BackingFile::Open(ScratchPath()).value();
    const std::string text = file.Read().value();
    LocalContextRegistry contexts(service_, server_);
    NamingImpl_ReadServerID(file.path(), text);
    const bool loaded = NamingImpl_LoadBackingFile(file, text, contexts);
    // Text that loaded is written back over the input, and the second round reads the result. Text
    // that was refused is not saved, but the contexts are cleared either way.
    if (loaded) NamingImpl_WriteBackingFile(file, contexts);
    // Contexts that name each other would keep each other alive.
    while (!contexts.all().empty()) contexts.NamingImpl_UnregisterContext(*ContextRef(contexts.all().back()));
    return loaded;
  }

  // The service is only there for its contexts to refer to, and lets go of its file.
  static BackingFile UnlinkedFile() {
    BackingFile file = BackingFile::Open(ScratchPath() + ".service").value();
    // An open file outlives its name until it is closed, so the service keeps a usable file while
    // the folder keeps none.
    unlink(file.path().c_str());
    unlink((file.path() + ".lock").c_str());
    return file;
  }

  // Must stay ahead of service_: members are initialised in the order of their declaration, and
  // service_ is built from this one.
  const c32::Server server_ = StartServer();
  NameService service_{server_, UnlinkedFile()};
};

}  // namespace

OwnedTarget BackingFileTarget() { return std::make_unique<BackingFiles>(); }

}  // namespace wex::fuzz
