// Our own contender. The variant is "single" or "threaded", and then a protocol info for each server to make.
#include <unistd.h>

#include <algorithm>
#include <list>

#include "contenders/contender.h"
#include "contenders/wex_stubs.h"
#include "support/runtime.h"

namespace wex::bench {
namespace {

using test::Ref;

constexpr uint32_t kDescriptorBudget = 64;

wex_Class* Start(const Words& variant) {
  test::StartRuntime(variant.at(0) == "threaded" ? test::Threading::kThreaded : test::Threading::kSingle);
  wex_SetFDBudget(kDescriptorBudget);
  return DefineEcho();
}

// IIOP and HTTP find the ends of their messages themselves; the others need record marking.
test::Endpoint EndpointFor(const std::string& pinfo) {
  if (pinfo.ends_with("iiop") || pinfo.starts_with("http")) return {pinfo, {"tcp_127.0.0.1_0"}};
  return {pinfo};
}

// Handles of one length, so that requests are as long among many objects as among few.
std::string InstanceHandle(uint32_t index) {
  constexpr uint32_t kFirst = 1'000'000;
  return std::to_string(kFirst + index);
}

Step CallInTurn(const Words& handles, wex_Class* type) {
  std::vector<Ref> targets;
  for (const std::string& handle : handles) targets.push_back(Ref::Of(handle, type));
  return [targets](uint64_t count) { Nothing(targets[count % targets.size()]); };
}

template <class Element>
Step EchoOf(const Ref& target, void (*stub)(const Ref&, std::span<const Element>, Sequence<Element>&),
            std::vector<Element> sent) {
  return [=](uint64_t) {
    Sequence<Element> echo;
    stub(target, sent, echo);
    ExpectEcho(sent, echo.elements, echo.length);
  };
}

// The connection goes with the server's last object.
Step VisitInTurn(const Words& handles, wex_Class* type) {
  return [=, visits = size_t{0}](uint64_t) mutable {
    const Ref target = Ref::Of(handles[visits++ % handles.size()], type);
    for (uint32_t i = 0; i < kCallsPerVisit; ++i) Nothing(target);
  };
}

// Like every contender's server, this one serves until the bench ends it with a signal, and its loop waits on
// its port and its connection alone.
[[noreturn]] void ServeUntilEnded() {
  if (test::Threaded()) {
    for (;;) pause();
  }
  for (wex_Boolean stop = false;;) wex_RunMainLoop(&stop);
}

}  // namespace

void Serve(uint32_t objects, const Words& variant) {
  wex_Class* type = Start(variant);
  const uint32_t spacing = std::max(objects / kMostAddresses, 1U);
  std::list<test::Server> servers;
  Words handles;
  for (const std::string& pinfo : std::span(variant).subspan(1)) {
    test::Server& server = servers.emplace_back("bench" + std::to_string(servers.size()));
    server.Listen(EndpointFor(pinfo));
    for (uint32_t i = 0; i < objects; ++i) {
      const Ref object = server.Export(type, InstanceHandle(i));
      if (i % spacing == 0) handles.push_back(object.Handle());
    }
  }
  Announce(handles);
  ServeUntilEnded();
}

// The least that a runtime keeps for an object of its own, as omniORB's servant is.
struct Implementation {
  wex_Object* object = nullptr;
};

// A runtime's own objects on one server, which has a port for them.
void Export(uint32_t objects, const Words& variant) {
  wex_Class* type = Start(variant);
  auto* server = new test::Server("bench0");  // never banked: the process ends with the measurement
  server->Listen(EndpointFor(variant.at(1)));
  wex_Server* kernel_server = server->get();
  MeasureExport(objects, [&](uint32_t index) {
    char text[16];
    auto* implementation = new Implementation;
    wex_EnterServer(kernel_server, type);
    implementation->object =
        wex_FindOrCreateTrueObject(ObjectId(index, text), kernel_server, type, implementation);
    wex_ExitServer(kernel_server, type);
    Expect(implementation->object != nullptr, "a new object");
  });
}

Client Connect(const Words& addresses, const Words& variant) {
  return [addresses, type = Start(variant)](Work work) -> Step {
    const auto first = [&] { return Ref::Of(addresses.at(0), type); };
    switch (work) {
      case Work::kEmpty: return CallInTurn(addresses, type);
      case Work::kBytes: return EchoOf(first(), EchoOctets, SampleBytes<uint8_t>());
      case Work::kRecords: return EchoOf(first(), EchoPoints, SamplePoints<Point>());
      case Work::kRecordsByField: return EchoOf(first(), EchoPointsByField, SamplePoints<Point>());
      case Work::kVisit: return VisitInTurn(addresses, type);
      default: return nullptr;
    }
  };
}

}  // namespace wex::bench
