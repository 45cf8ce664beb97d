// WEXCosNaming serves the OMG CosNaming interface over IIOP, and keeps its names in a backing file.
#include <csignal>
#include <cstdlib>

#include "names/service/service.h"
#include "names/setup.h"

int main(int argc, char** argv) {
  using namespace wex;

  // A closed log or a limit on file sizes is to fail the write, not to kill the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  const names::Arguments arguments(argv, argc);
  service::StartDispatcher(/*reporting=*/names::AsksForServiceMode(arguments));
  if (const std::optional<c32::Server> server = names::NamingImpl_Setup(arguments)) {
    service::ReportRunning();
    server->Serve();  // a stop ends the process from the dispatcher's thread
  }
  service::ReportFailure(EXIT_FAILURE);
  return EXIT_FAILURE;
}
