// WEXCosNaming serves the OMG CosNaming interface over IIOP, and keeps its names in a backing file.
#include <csignal>
#include <cstdlib>

#include "names/service/service.h"
#include "names/setup.h"

namespace wex::names {
namespace {

// Returns only after a failure: a stop ends the process from the dispatcher's thread.
int NamingImpl_ServiceMain(Arguments arguments) {
  if (NamingImpl_Setup(arguments)) {
    service::ReportRunning();
    NamingImpl_RunMainLoop();
  }
  service::ReportFailure(EXIT_FAILURE);
  return EXIT_FAILURE;
}

}  // namespace
}  // namespace wex::names

int main(int argc, char** argv) {
  using namespace wex;

  // A closed log or a limit on file sizes is to fail the write, not to kill the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  const names::Arguments arguments(argv, argc);
  service::StartDispatcher(/*reporting=*/names::AsksForServiceMode(arguments));
  return names::NamingImpl_ServiceMain(arguments);
}
