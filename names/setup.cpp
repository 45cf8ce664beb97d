#include "names/setup.h"

#include <wex/iiop.h>

#include <cstdio>
#include <cstdlib>

#include "names/name_service.h"
#include "names/persistence.h"

namespace wex::names {
namespace {

constexpr char kProtocolInfo[] = "iiop_1_0_1";

// Never freed: threads are serving it when the process ends.
constinit NameService* the_service = nullptr;

std::string ChooseServerId(const Options& options) {
  if (options.server_id) return *options.server_id;
  if (options.backing_file) {
    if (const auto stored = NamingImpl_ReadServerID(*options.backing_file))
      return NamingImpl_CopyParameter(kServerId, *stored);
  }
  const c32::KernelText invented(wex_InventID());
  _wex_FullAssert(invented != nullptr, "out of memory", __FILE__, __LINE__);
  return invented.get();
}

std::optional<std::string> ChooseRootHandle(const Options& options) {
  if (options.root_handle) return options.root_handle;
  if (options.server_id) return "root";
  const std::string& key = options.object_key;
  c32::Error err;
  const c32::KernelText handle(
      wex_IIOP_IHFromObjectKey(reinterpret_cast<const uint8_t*>(key.data()), key.size(), err));
  if (handle) return NamingImpl_CopyParameter(kRootHandle, handle.get());
  std::fprintf(stderr, "Can't create instance handle for object key \"%s\".  Error <%s>.\n", key.c_str(),
               err.name());
  return std::nullopt;
}

std::string TemporaryFolder() {
  for (const char* variable : {"TEMP", "TMPDIR"}) {
    if (const char* folder = std::getenv(variable); folder && *folder) return folder;
  }
  return "/tmp";
}

std::string DefaultBackingFile(const std::string& server_id) {
  std::string path = TemporaryFolder() + "/WEXCosNaming.";
  for (const char character : server_id) path += character == '/' ? "%2F" : std::string(1, character);
  return path;
}

std::optional<c32::Server> OpenServer(const Options& options, const std::string& server_id) {
  // In a transport info, what follows a "_" in the host would be taken for the port.
  if (options.host.find('_') != std::string::npos) return std::nullopt;
  return c32::Server::WEX_C_InitializeServer(server_id, kProtocolInfo,
                                             "tcp_" + options.host + "_" + std::to_string(options.port));
}

bool RestoreService(const Options& options, const std::string& server_id) {
  const std::optional<c32::Server> server = OpenServer(options, server_id);
  if (!server) return false;
  std::optional<BackingFile> file =
      BackingFile::Open(options.backing_file.value_or(DefaultBackingFile(server_id)));
  if (!file) return false;
  the_service = new NameService(*server, std::move(*file));
  return the_service->Load();
}

}  // namespace

bool NamingImpl_Setup(Arguments arguments) {
  CosNaming__InitializeServer();
  const Options options = ParseOptions(arguments);
  const std::string server_id = ChooseServerId(options);
  const std::optional<std::string> root_handle = ChooseRootHandle(options);
  if (!root_handle) return false;

  if (!RestoreService(options, server_id)) {
    std::fputs("Error initializing server object.\n", stderr);
    return false;
  }
  const Reference root = the_service->FindOrCreateRoot(*root_handle);
  if (!root) {
    std::fputs("Error creating server object.\n", stderr);
    return false;
  }
  if (options.print_ior) {
    // A stop may come as soon as the line is out, and would flush a buffer a second time.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::fputs((root->WEX_C_IOROfObject() + '\n').c_str(), stdout);
  }
  return true;
}

void NamingImpl_RunMainLoop() { the_service->server().Serve(); }

}  // namespace wex::names
