// Instructions in user space for one more call, counted by callgrind in both ends. Unlike a time, no other
// load on the machine moves them, so they are the figure to profile and to hold a contender to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pair.h"

namespace wex::bench {

// For one call, both ends being the same contender.
struct InstructionCount {
  double server = 0;
  double client = 0;
  double both() const { return server + client; }
};

// A contender's two commands, to be run under callgrind.
struct Counted {
  std::string name;
  Words server;
  Words client;
  int threads = 1;
  const Counted* beside = nullptr;  // what its ratio is to
  std::optional<double> target;     // the highest ratio that will do
};

class InstructionTable {
 public:
  // `spell_milliseconds` is the shorter of the two spells whose difference is taken; the longer is five
  // times as long.
  explicit InstructionTable(int spell_milliseconds) : spell_milliseconds_(spell_milliseconds) {}

  // The entries must outlive the table, and so must those they are beside.
  void Count(const Counted& counted);
  void Print() const;

 private:
  struct Row {
    const Counted* counted;
    InstructionCount count;
  };

  int spell_milliseconds_;
  std::vector<Row> rows_;
};

}  // namespace wex::bench
