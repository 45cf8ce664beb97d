#include "names/setup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <wex/iiop.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "names/name_service.h"
#include "names/persistence.h"
#include "names/wexc32/time_limit.h"

namespace wex::names {
namespace {

constexpr char kProtocolInfo[] = "iiop_1_0_1";

// Never freed: threads are serving it when the process ends.
constinit NameService* the_service = nullptr;

bool CannotInitialize() {
  std::fputs("Error initializing server object.\n", stderr);
  return false;
}

// `stored` is the text of the backing file that was named, if any.
std::string ChooseServerId(const Options& options, const std::optional<BackingFile>& file,
                           std::string_view stored) {
  if (options.server_id) return *options.server_id;
  if (file && !file->made()) {
    if (const auto found = NamingImpl_ReadServerID(file->path(), stored))
      return NamingImpl_CopyParameter(kServerId, *found);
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

// In a transport info, what follows a "_" in the host would be taken for the port.
bool IsUsableHost(const std::string& host) { return host.find('_') == std::string::npos; }

// The host's first IPv4 address, or the look-up's failure.
std::variant<sockaddr_in, int> AddressOf(const std::string& host) {
  const addrinfo hints = {.ai_family = AF_INET, .ai_socktype = SOCK_STREAM};
  addrinfo* found = nullptr;
  if (const int failure = getaddrinfo(host.c_str(), nullptr, &hints, &found); failure != 0) return failure;
  sockaddr_in address = {};
  std::memcpy(&address, found->ai_addr, sizeof address);
  freeaddrinfo(found);
  return address;
}

// Whether a socket of our own can be bound where the server is to listen: 0, or the errno of the failure.
int TrialBind(sockaddr_in address, uint16_t port) {
  address.sin_port = htons(port);
  const Descriptor trial(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  setsockopt(trial.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  return bind(trial.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

// Says on a line of its own why no server could be made: the host cannot be used or found, the port cannot
// be had, or else what the kernel said.
void ExplainNoServer(const Options& options, const c32::Error& err) {
  const char* host = options.host.c_str();
  if (!IsUsableHost(options.host)) {
    std::fprintf(stderr, "Host \"%s\" has a \"_\" in it.\n", host);
    return;
  }
  const std::variant<sockaddr_in, int> address = AddressOf(options.host);
  if (const int* failure = std::get_if<int>(&address)) {
    std::fprintf(stderr, "Host \"%s\" is not known: %s.\n", host, gai_strerror(*failure));
    return;
  }
  const int failure = TrialBind(std::get<sockaddr_in>(address), options.port);
  std::fprintf(stderr, "Can't listen on port %u of %s: %s.\n", options.port, host,
               failure == 0 ? err.name() : std::strerror(failure));
}

// The kernel listens on the loopback address alone when the host is not one of this machine's, since that is
// the address that its references then name.
void SayWhereItListens(const Options& options) {
  const std::variant<sockaddr_in, int> address = AddressOf(options.host);
  if (std::holds_alternative<sockaddr_in>(address) &&
      TrialBind(std::get<sockaddr_in>(address), /*port=*/0) == EADDRNOTAVAIL) {
    std::fprintf(stderr, "Listening on 127.0.0.1 alone, because %s is not an address of this machine.\n",
                 options.host.c_str());
  }
}

std::optional<c32::Server> OpenServer(const Options& options, const std::string& server_id) {
  c32::Error err;
  std::optional<c32::Server> server;
  if (IsUsableHost(options.host)) {
    const std::string layer = "tcp_" + options.host + "_" + std::to_string(options.port);
    server = c32::Server::WEX_C_InitializeServer(server_id, kProtocolInfo, layer, err);
  }
  if (!server) {
    CannotInitialize();
    ExplainNoServer(options, err);
  } else {
    SayWhereItListens(options);
  }
  return server;
}

// A backing file, with its text as it was found; no file while none is named.
struct OpenedFile {
  std::optional<BackingFile> file;
  std::string stored;
};

// Null, having said why, when the file cannot be opened or read.
std::optional<OpenedFile> OpenAndRead(const std::string& path) {
  std::optional<BackingFile> file = BackingFile::Open(path);
  std::optional<std::string> stored = file ? file->Read() : std::nullopt;
  if (!stored) {
    CannotInitialize();
    return std::nullopt;
  }
  return OpenedFile{std::move(file), std::move(*stored)};
}

// A file that is named is taken at once, so that its server id does not come from another program's.
std::optional<OpenedFile> OpenNamedFile(const Options& options) {
  return options.backing_file ? OpenAndRead(*options.backing_file) : OpenedFile{};
}

bool ServeNames(const c32::Server& server, OpenedFile opened) {
  if (opened.file->made())
    std::fprintf(stderr, "Making a new backing file %s.\n", opened.file->path().c_str());
  the_service = new NameService(server, std::move(*opened.file));
  return the_service->Load(opened.stored) || CannotInitialize();
}

// A file that held nothing is saved at once, so that the next run finds the same server id, and with it the
// same root.
bool MakeRoot(const Options& options, const std::string& root_handle, bool holds_nothing) {
  const Reference root = the_service->FindOrCreateRoot(root_handle);
  if (!root) {
    std::fputs("Error creating server object.\n", stderr);
    return false;
  }
  if (holds_nothing) the_service->Save();
  if (options.print_ior) {
    // A stop may come as soon as the line is out, and would flush a buffer a second time.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::fputs((root->WEX_C_IOROfObject() + '\n').c_str(), stdout);
  }
  return true;
}

}  // namespace

bool NamingImpl_Setup(Arguments arguments) {
  CosNaming__InitializeServer();
  const Options options = ParseOptions(arguments);
  c32::SetCallTimeLimit(options.call_time_limit);
  std::optional<OpenedFile> opened = OpenNamedFile(options);
  if (!opened) return false;
  const std::string server_id = ChooseServerId(options, opened->file, opened->stored);
  const std::optional<std::string> root_handle = ChooseRootHandle(options);
  if (!root_handle) return false;
  const std::optional<c32::Server> server = OpenServer(options, server_id);
  if (!server) return false;
  // The default file belongs to the server id, and so holds the names of earlier runs with it.
  if (!opened->file && !(opened = OpenAndRead(DefaultBackingFile(server_id)))) return false;
  const bool holds_nothing = opened->stored.empty();
  return ServeNames(*server, std::move(*opened)) && MakeRoot(options, *root_handle, holds_nothing);
}

void NamingImpl_RunMainLoop() { the_service->server().Serve(); }

}  // namespace wex::names
