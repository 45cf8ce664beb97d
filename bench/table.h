// The measurements of a run, and the Markdown table that reports them.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pair.h"

namespace wex::bench {

enum class Measure { kElapsed, kProcessor, kServerProcessor, kThroughput };

struct Contender {
  std::string name;
  std::shared_ptr<Pair> pair;
};

// One kind of work, which several contenders do.
struct Event {
  std::string name;
  Work work;
  Measure measure;
  int threads = 1;
};

// What a contender measured the same way a few times, outside the rounds.
struct Measured {
  std::string contender;
  std::vector<double> samples;
};

double Median(std::vector<double> samples);

// A contender in an event.
struct Entry {
  Event event;
  Contender contender;
  const Entry* beside = nullptr;  // what its ratio is to
  std::optional<double> target;   // the highest ratio that will do
  std::vector<double> samples = {};
  bool fresh = true;  // its processes have yet to take a turn
};

class Table {
 public:
  // Entering the same names again replaces the processes and keeps the samples.
  const Entry* Enter(const Event& event, const Contender& contender, const Entry* beside = nullptr,
                     std::optional<double> target = {});

  // Runs every entry once, for that long. An event's turns are short, follow one another and come in a new
  // order each time, so that a disturbance falls on all alike.
  void RunRound(int milliseconds);
  // Ends the contenders' processes.
  void Dismiss();

  // Rows for what was held before and after some work.
  void AddFootprints(const std::string& work, const std::string& contender, Footprint before,
                     Footprint after);
  // A row for the median of the samples, and for its ratio to another's, sample by sample, where one is
  // given.
  void AddMeasured(const std::string& work, const Measured& measured, const std::string& unit, int decimals,
                   const Measured* beside = nullptr, std::optional<double> target = {});

  void Print() const;

 private:
  std::deque<Entry> entries_;      // which never move
  std::vector<Words> other_rows_;  // of what was measured outside the rounds
};

}  // namespace wex::bench
