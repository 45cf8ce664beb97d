// Sets WEX beside bare TCP, libtirpc and omniORB, and prints a table of medians, ratios and targets, and then
// one of the instructions that an empty call costs, which callgrind counts.
//
//   --processor-time   counts the processor time of both ends instead of the clock's, for a busy machine
//   --brief            only shows that everything runs
//   --instructions     prints only the table of instructions
//
// Except for throughput, both ends keep to one processor, so that what is measured is the work done and not
// how soon another processor wakes. A missed target is reported, but is no failure.
#include <chrono>
#include <deque>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include "instructions.h"
#include "support/must.h"
#include "support/raw_socket.h"
#include "table.h"

namespace wex::bench {
namespace {

using namespace std::chrono_literals;

struct Plan {
  Measure time = Measure::kElapsed;
  // No heat begins after this, so that a slow machine gives fewer samples and not a longer run.
  std::chrono::seconds heats_last = 45s;
  int rounds_in_heat = 5;
  int turn_milliseconds = 10;
  uint64_t visiting_calls = 1'000'000;
  int counted_spell_milliseconds = 200;  // under callgrind, which is some fifty times slower
  uint32_t many_objects = 1'000'000;
  std::vector<uint32_t> exported_objects = {100'000, 1'000'000};
  int export_runs = 3;
};

// With a comma between each three digits.
std::string WithCommas(uint32_t number) {
  std::string digits = std::to_string(number);
  for (auto at = static_cast<ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

struct Protocol {
  const char* name;
  const char* pinfo;
};

constexpr Protocol kSunRpc = {"Sun RPC", "sunrpc"};
constexpr Protocol kIiop = {"IIOP", "iiop"};
constexpr Protocol kSerialIiop = {"serial IIOP", "siiop"};
constexpr Protocol kCourier = {"Courier", "courier"};
constexpr Protocol kW3ng = {"w3ng", "w3ng"};
constexpr Protocol kHttp = {"HTTP", "http_1_1"};

constexpr char kSingle[] = "single";
constexpr char kThreaded[] = "threaded";

struct Commands {
  Words server;
  Words client;
};

Commands CommandsOf(const std::string& program, const Words& variant, int objects = 1) {
  Commands commands = {{CONTENDERS + program, "serve", std::to_string(objects)},
                       {CONTENDERS + program, "call"}};
  for (Words* command : {&commands.server, &commands.client})
    command->insert(command->end(), variant.begin(), variant.end());
  return commands;
}

Contender Start(const std::string& name, const std::string& program, const Words& variant = {},
                int objects = 1) {
  const Commands commands = CommandsOf(program, variant, objects);
  return {name, std::make_shared<Pair>(commands.server, commands.client)};
}

Contender Renamed(Contender contender, const std::string& addition) {
  contender.name += ", " + addition;
  return contender;
}

Contender StartOurs(const Protocol& protocol, const char* threading, int objects = 1) {
  return Start(protocol.name, "wex", {threading, protocol.pinfo}, objects);
}

// The highest ratios that will do in an event.
struct Targets {
  std::optional<double> sun_rpc_to_libtirpc = {};
  std::optional<double> iiop_to_omniorb = {};
  // Where this is set, each of our protocols stands beside the floor instead of its peer.
  std::optional<double> ours_to_floor = {};
  std::optional<double> threaded_to_single = {};
  std::optional<double> by_field_to_omniorb = {};
};

// Each event has connections of its own: the system paces a connection by what it has carried before.
void EnterCall(Table& table, const Event& event, const Targets& targets) {
  const Pinned pinned;
  const Entry* floor = table.Enter(event, Start("bare TCP", "tcp"));
  const auto enter_ours = [&](const Protocol& protocol, const Entry* beside,
                              std::optional<double> target = {}) {
    if (targets.ours_to_floor) std::tie(beside, target) = std::pair(floor, targets.ours_to_floor);
    const Entry* single = table.Enter(event, StartOurs(protocol, kSingle), beside, target);
    table.Enter(event, Renamed(StartOurs(protocol, kThreaded), kThreaded), single,
                target ? targets.threaded_to_single : std::nullopt);
  };
  if (event.work == Work::kEmpty) table.Enter(event, Start("bare TCP, with poll", "tcp", {"poll"}), floor);
  enter_ours(kSunRpc, table.Enter(event, Start("libtirpc", "libtirpc"), floor), targets.sun_rpc_to_libtirpc);

  const Entry* omniorb = table.Enter(event, Start("omniORB", "omniorb"), floor);
  enter_ours(kIiop, omniorb, targets.iiop_to_omniorb);
  if (event.work == Work::kRecords) {
    table.Enter({event.name, Work::kRecordsByField, event.measure},
                Renamed(StartOurs(kIiop, kSingle), "field by field"), omniorb, targets.by_field_to_omniorb);
  }
  enter_ours(kCourier, floor);
  enter_ours(kW3ng, floor);
  enter_ours(kHttp, floor);
}

void EnterCalls(Table& table, Measure time) {
  EnterCall(table, {"Empty call", Work::kEmpty, time},
            {.sun_rpc_to_libtirpc = 0.95, .iiop_to_omniorb = 1.1, .threaded_to_single = 1.5});
  EnterCall(table, {"1 MiB echo", Work::kBytes, time}, {.ours_to_floor = 1.2});
  EnterCall(table, {"Echo of 10,000 records", Work::kRecords, time},
            {.sun_rpc_to_libtirpc = 1, .iiop_to_omniorb = 1.5, .by_field_to_omniorb = 1.5});
}

void EnterManyObjects(Table& table, Measure time, uint32_t many) {
  constexpr uint32_t kFew = 100;
  constexpr double kManyToFew = 1.1;
  const Pinned pinned;
  const Event event = {"Call to one of many objects", Work::kEmpty, time};
  for (const Protocol& protocol : {kSunRpc, kIiop}) {
    const Entry* few = table.Enter(event, Renamed(StartOurs(protocol, kSingle, kFew), WithCommas(kFew)));
    table.Enter(event, Renamed(StartOurs(protocol, kSingle, many), WithCommas(many)), few, kManyToFew);
  }
}

// What a contender's process took to make that many objects, and held for them, each.
struct ExportSamples {
  Measured microseconds;
  Measured bytes;
};

void SampleExport(ExportSamples& samples, const std::string& program, const Words& variant,
                  uint32_t objects) {
  Words command = {CONTENDERS + program, "export", std::to_string(objects)};
  command.insert(command.end(), variant.begin(), variant.end());
  test::Child child(command);
  Exported exported;
  std::istringstream(child.Greeting()) >> exported.objects >> exported.nanoseconds >> exported.bytes;
  test::Require(child.Finish() == 0 && exported.objects == objects, "an export");
  samples.microseconds.samples.push_back(static_cast<double>(exported.nanoseconds) / 1e3 / objects);
  samples.bytes.samples.push_back(static_cast<double>(exported.bytes) / objects);
}

// Each export is a process of its own, and the two take turns.
void AddExports(Table& table, const Plan& plan) {
  constexpr double kOursToOmniOrb = 1;
  const Pinned pinned;
  for (const uint32_t objects : plan.exported_objects) {
    ExportSamples theirs = {{"omniORB"}, {"omniORB"}};
    ExportSamples ours = {{"WEX"}, {"WEX"}};
    for (int run = 0; run < plan.export_runs; ++run) {
      SampleExport(theirs, "omniorb", {}, objects);
      SampleExport(ours, "wex", {kSingle, kIiop.pinfo}, objects);
    }
    const std::string count = WithCommas(objects);
    table.AddMeasured("Export of " + count + " objects, each", theirs.microseconds, " µs", 2);
    table.AddMeasured("", ours.microseconds, " µs", 2, &theirs.microseconds, kOursToOmniOrb);
    table.AddMeasured("Memory for " + count + " objects, each", theirs.bytes, " bytes", 0);
    table.AddMeasured("", ours.bytes, " bytes", 0, &theirs.bytes, kOursToOmniOrb);
  }
}

// omniORB's client calls both services, which keep their files in `folder`.
void EnterNameServices(Table& table, const std::string& folder) {
  const Pinned pinned;
  const Event event = {"Resolve among 1,000 names, server's time", Work::kResolve, Measure::kServerProcessor};
  const Words client = {CONTENDERS "omniorb", "call"};

  const std::string address = "127.0.0.1:" + std::to_string(test::FreePort());
  const Words theirs = {
      "omniNames",     "-start",       "-ignoreport",         "-datadir",           folder, "-errlog",
      folder + "/log", "-ORBendPoint", "giop:tcp:" + address, "-ORBmaxGIOPVersion", "1.0"};
  const Entry* omninames = table.Enter(
      event, {"omniNames", std::make_shared<Pair>(theirs, client, "corbaloc::" + address + "/NameService")});

  // What it says of its backing file goes to a log beside that file, as omniNames' does, and leaves the table
  // alone.
  const Words ours = {"sh",
                      "-c",
                      "exec \"$@\" 2>\"$0\"",
                      folder + "/names.log",
                      NAME_SERVICE,
                      "-h",
                      "127.0.0.1",
                      "-p",
                      "0",
                      "-f",
                      folder + "/names",
                      "-ior"};
  table.Enter(event, {"WEXCosNaming", std::make_shared<Pair>(ours, client)}, omninames, 1);
}

void EnterThroughput(Table& table) {
  const Contender omniorb = Start("omniORB", "omniorb");
  std::vector<Contender> ours;
  for (const Protocol& protocol : {kIiop, kSerialIiop, kSunRpc})
    ours.push_back(StartOurs(protocol, kThreaded));

  for (const int threads : {1, 4, 8}) {
    const Event event = {"Unpinned, client threads: " + std::to_string(threads), Work::kEmpty,
                         Measure::kThroughput, threads};
    const Entry* beside = table.Enter(event, omniorb);
    for (const Contender& contender : ours) table.Enter(event, contender, beside);
  }
}

// Once the server has noticed that the last visitor left.
Footprint AfterVisits(Pair& pair, uint64_t calls, int turn_milliseconds) {
  for (uint64_t done = 0; done < calls;)
    done += pair.Run({Work::kVisit, turn_milliseconds}).repetitions * kCallsPerVisit;
  std::this_thread::sleep_for(100ms);
  return pair.Holdings();
}

// A pair without threads makes half of the calls, and one with them the other half.
void AddEndurance(Table& table, const Plan& plan) {
  constexpr uint64_t kWarmUpShare = 20;
  const Pinned pinned;
  const std::string work =
      "Held after " + std::to_string(plan.visiting_calls) + " calls, 100 to a connection";
  const uint64_t calls = plan.visiting_calls / 2;
  for (const std::string threading : {kSingle, kThreaded}) {
    const Words variant = {threading, kSunRpc.pinfo, kIiop.pinfo, kCourier.pinfo, kW3ng.pinfo, kHttp.pinfo};
    const Contender all = Start("all five protocols, " + threading, "wex", variant);
    const Footprint before = AfterVisits(*all.pair, calls / kWarmUpShare, plan.turn_milliseconds);
    table.AddFootprints(work, all.name, before, AfterVisits(*all.pair, calls, plan.turn_milliseconds));
  }
}

// Single-threaded, each of ours beside the best peer of its protocol; threaded, beside itself without
// threads.
void CountInstructions(const Plan& plan) {
  constexpr double kThreadedToSingle = 1.3;
  const Pinned pinned;
  InstructionTable table(plan.counted_spell_milliseconds);
  std::deque<Counted> entries;  // which never move
  const auto count = [&](const std::string& name, const std::string& program, const Words& variant,
                         const Counted* beside = nullptr, std::optional<double> target = {}) {
    const Commands commands = CommandsOf(program, variant);
    table.Count(entries.emplace_back(Counted{name, commands.server, commands.client, 1, beside, target}));
    return &entries.back();
  };
  const auto count_ours = [&](const Protocol& protocol, const Counted* peer) {
    const Counted* single =
        count(std::string("WEX ") + protocol.name, "wex", {kSingle, protocol.pinfo}, peer, 1);
    count(std::string("WEX ") + protocol.name + ", threaded", "wex", {kThreaded, protocol.pinfo}, single,
          kThreadedToSingle);
  };
  count_ours(kSunRpc, count("libtirpc", "libtirpc", {}));
  count_ours(kIiop, count("omniORB", "omniorb", {}));
  table.Print();
}

// A process keeps its luck with addresses, and a connection its pace, so each heat starts new ones.
void RunHeat(Table& table, const Plan& plan) {
  // In memory, or binding the names would wait a thousand times for a disk.
  std::string folder = "/dev/shm/wex-bench-XXXXXX";
  test::Require(mkdtemp(folder.data()) != nullptr, "mkdtemp");

  EnterCalls(table, plan.time);
  EnterManyObjects(table, plan.time, plan.many_objects);
  EnterNameServices(table, folder);
  EnterThroughput(table);
  for (int round = 0; round < plan.rounds_in_heat; ++round) table.RunRound(plan.turn_milliseconds);

  table.Dismiss();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace wex::bench

int main(int argc, char** argv) {
  using namespace wex::bench;
  Plan plan;
  bool instructions_only = false;
  for (const std::string& option : Words(argv + 1, argv + argc)) {
    if (option == "--processor-time") {
      plan.time = Measure::kProcessor;
    } else if (option == "--brief") {
      plan = {.time = plan.time,
              .heats_last = 0s,
              .rounds_in_heat = 1,
              .turn_milliseconds = 1,
              .visiting_calls = 10'000,
              .counted_spell_milliseconds = 100,
              .many_objects = 10'000,
              .exported_objects = {1'000},
              .export_runs = 1};
    } else if (option == "--instructions") {
      instructions_only = true;
    } else {
      std::cerr << "usage: scripts/bench [--processor-time] [--brief] [--instructions]\n";
      return EXIT_FAILURE;
    }
  }
  if (instructions_only) {
    CountInstructions(plan);
    return EXIT_SUCCESS;
  }
  Table table;
  const auto end = std::chrono::steady_clock::now() + plan.heats_last;
  do {
    RunHeat(table, plan);
  } while (std::chrono::steady_clock::now() < end);
  AddExports(table, plan);
  AddEndurance(table, plan);
  table.Print();
  CountInstructions(plan);
}
