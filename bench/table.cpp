#include "table.h"

#include <algorithm>
#include <functional>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <utility>

namespace wex::bench {
namespace {

constexpr double kMicrosecondsPerMillisecond = 1e3;
// The allocator's own slack is not growth.
constexpr double kFlatMemory = 1.05;

// A pair's first turn would also count its connecting, its first calls, and the system's pacing of a
// connection that has carried little: a 1 MiB echo's first counted turn took 1.07 times its later ones over
// IIOP, 1.04 over w3ng and 1.03 over bare TCP. So new processes first run for this many turns uncounted.
constexpr int kFirstTurnsUncounted = 5;

// The others' turns have pushed this one out of the caches. So each begins with a run that does not count.
Timing TakeTurn(Entry& entry, int milliseconds) {
  Pair& pair = *entry.contender.pair;
  const int uncounted =
      std::exchange(entry.fresh, false) ? kFirstTurnsUncounted * milliseconds : milliseconds / 2;
  pair.Run({entry.event.work, uncounted, entry.event.threads});
  return pair.Run({entry.event.work, milliseconds, entry.event.threads});
}

double Sample(const Timing& timing, Measure measure) {
  switch (measure) {
    case Measure::kElapsed: return timing.elapsed;
    case Measure::kProcessor: return timing.server_processor + timing.client_processor;
    case Measure::kServerProcessor: return timing.server_processor;
    case Measure::kThroughput: return kMicrosecondsPerMillisecond / timing.elapsed;
  }
  return 0;
}

// Round by round, since the machine's own speed may drift from one to the next.
double MedianRatio(const std::vector<double>& samples, const std::vector<double>& beside) {
  std::vector<double> ratios(samples.size());
  std::ranges::transform(samples, beside, ratios.begin(), std::divides());
  return Median(ratios);
}

std::string Fixed(double number, int decimals) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(decimals) << number;
  return text.str();
}

// The cells from "Beside" on.
void AddComparison(Words& row, const std::string& beside, double ratio, std::optional<double> target) {
  row.insert(row.end(), {beside, Fixed(ratio, 2)});
  if (target) row.insert(row.end(), {"≤ " + Fixed(*target, 2), ratio <= *target ? "yes" : "**no**"});
}

Words RowOf(const Entry& entry) {
  const char* unit = entry.event.measure == Measure::kThroughput ? " calls/ms" : " µs";
  Words row = {entry.event.name, entry.contender.name, Fixed(Median(entry.samples), 1) + unit};
  if (entry.beside) {
    AddComparison(row, entry.beside->contender.name, MedianRatio(entry.samples, entry.beside->samples),
                  entry.target);
  }
  return row;
}

void PrintRow(Words row, size_t columns) {
  row.resize(columns);
  for (const std::string& cell : row) std::cout << "| " << cell << (cell.empty() ? "" : " ");
  std::cout << "|\n";
}

}  // namespace

double Median(std::vector<double> samples) {
  const auto middle = samples.begin() + samples.size() / 2;
  std::nth_element(samples.begin(), middle, samples.end());
  return *middle;
}

const Entry* Table::Enter(const Event& event, const Contender& contender, const Entry* beside,
                          std::optional<double> target) {
  for (Entry& entry : entries_) {
    if (entry.event.name != event.name || entry.contender.name != contender.name) continue;
    entry.contender = contender;
    entry.fresh = true;
    return &entry;
  }
  entries_.push_back({event, contender, beside, target});
  return &entries_.back();
}

void Table::RunRound(int milliseconds) {
  std::vector<std::reference_wrapper<Entry>> turns(entries_.begin(), entries_.end());
  for (auto first = turns.begin(); first != turns.end();) {
    const auto last = std::find_if(
        first, turns.end(), [&](const Entry& entry) { return entry.event.name != first->get().event.name; });
    std::shuffle(std::exchange(first, last), last, std::random_device());
  }
  for (Entry& entry : turns)
    entry.samples.push_back(Sample(TakeTurn(entry, milliseconds), entry.event.measure));
}

void Table::Dismiss() {
  for (Entry& entry : entries_) entry.contender.pair.reset();
}

void Table::AddFootprints(const std::string& work, const std::string& contender, Footprint before,
                          Footprint after) {
  const auto add = [&](size_t first, size_t last, const char* unit, double target) {
    Words& row = other_rows_.emplace_back(Words{work, contender, std::to_string(last) + unit});
    AddComparison(row, std::to_string(first) + " before", static_cast<double>(last) / first, target);
  };
  add(before.resident_kilobytes, after.resident_kilobytes, " KiB", kFlatMemory);
  add(before.descriptors, after.descriptors, " descriptors", 1);
}

void Table::AddMeasured(const std::string& work, const Measured& measured, const std::string& unit,
                        int decimals, const Measured* beside, std::optional<double> target) {
  const std::string median = Fixed(Median(measured.samples), decimals) + unit;
  Words& row = other_rows_.emplace_back(Words{work, measured.contender, median});
  if (beside) AddComparison(row, beside->contender, MedianRatio(measured.samples, beside->samples), target);
}

void Table::Print() const {
  const Words heads = {"Work", "Contender", "Median", "Beside", "Ratio", "Target", "Met"};
  PrintRow(heads, heads.size());
  PrintRow({"---", "---", "--:", "---", "--:", "---", "---"}, heads.size());

  std::vector<Words> rows;
  for (const Entry& entry : entries_) rows.push_back(RowOf(entry));
  rows.insert(rows.end(), other_rows_.begin(), other_rows_.end());
  for (std::string work; Words & row : rows) {
    // Only the first row of an event names it.
    if (std::exchange(work, row.front()) == row.front()) row.front().clear();
    PrintRow(row, heads.size());
  }
}

}  // namespace wex::bench
