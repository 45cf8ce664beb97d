#include "instructions.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "support/must.h"

namespace wex::bench {
namespace {

constexpr int kLongSpellFactor = 5;
constexpr int kMostLengthenings = 8;  // the longer spell's length doubled at most three times

// What a spell did, each end's instructions over the whole life of its process.
struct Spell {
  uint64_t calls;
  uint64_t server;
  uint64_t client;
};

Words UnderCallgrind(const Words& command, const std::string& output) {
  Words counted = {"valgrind", "--quiet", "--tool=callgrind", "--callgrind-out-file=" + output};
  counted.insert(counted.end(), command.begin(), command.end());
  return counted;
}

// The total of all threads, which callgrind writes when the process ends.
uint64_t TotalIn(const std::string& file) {
  std::ifstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    for (const char* key : {"summary:", "totals:"}) {
      if (line.starts_with(key)) return std::stoull(line.substr(std::char_traits<char>::length(key)));
    }
  }
  test::Require(false, ("callgrind's totals in " + file).c_str());
  return 0;
}

// A pair of its own for each spell, so that the two differ in the number of calls alone.
Spell RunSpell(const Counted& counted, int milliseconds) {
  std::string folder = (std::filesystem::temp_directory_path() / "wex-instructions-XXXXXX").string();
  test::Require(mkdtemp(folder.data()) != nullptr, "mkdtemp");
  const std::string server_file = folder + "/server";
  const std::string client_file = folder + "/client";
  uint64_t calls = 0;
  {
    Pair pair(UnderCallgrind(counted.server, server_file), UnderCallgrind(counted.client, client_file));
    // A first order connects, which under callgrind may take longer than a short spell; the calls of both
    // orders are counted.
    const Order first = {Work::kEmpty, 1, counted.threads};
    calls = pair.Run(first).repetitions + pair.Run({Work::kEmpty, milliseconds, counted.threads}).repetitions;
    pair.End();
  }
  const Spell spell = {calls, TotalIn(server_file), TotalIn(client_file)};
  std::filesystem::remove_all(folder);
  return spell;
}

// With a comma between each three digits.
std::string Grouped(double number) {
  const std::string digits = std::to_string(static_cast<uint64_t>(number + 0.5));
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Fixed(double number) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << number;
  return text.str();
}

}  // namespace

void InstructionTable::Count(const Counted& counted) {
  const Spell short_spell = RunSpell(counted, spell_milliseconds_);
  // A busy machine can starve one spell more than the other; a longer one then has to make up for it.
  Spell long_spell = {};
  for (int factor = kLongSpellFactor; long_spell.calls <= short_spell.calls; factor *= 2) {
    if (factor > kLongSpellFactor * kMostLengthenings) {
      std::cerr << counted.name << ": no spell made more calls than the shortest\n";
      std::exit(EXIT_FAILURE);
    }
    long_spell = RunSpell(counted, spell_milliseconds_ * factor);
  }
  const auto calls = static_cast<double>(long_spell.calls) - static_cast<double>(short_spell.calls);
  const auto per_call = [&](uint64_t Spell::*end) {
    return (static_cast<double>(long_spell.*end) - static_cast<double>(short_spell.*end)) / calls;
  };
  rows_.push_back({&counted, {per_call(&Spell::server), per_call(&Spell::client)}});
}

void InstructionTable::Print() const {
  std::cout << "\n| Instructions for one more empty call | Server | Client | Both | Beside | Ratio | Target "
               "| Met |\n"
               "|---|--:|--:|--:|---|--:|---|---|\n";
  for (const Row& row : rows_) {
    const InstructionCount& count = row.count;
    std::cout << "| " << row.counted->name << " | " << Grouped(count.server) << " | " << Grouped(count.client)
              << " | " << Grouped(count.both()) << " |";
    const Counted* beside = row.counted->beside;
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [&](const Row& other) { return other.counted == beside; });
    if (!beside || found == rows_.end()) {
      std::cout << " | | | |\n";
      continue;
    }
    const double ratio = count.both() / found->count.both();
    std::cout << ' ' << beside->name << " | " << Fixed(ratio) << " |";
    if (row.counted->target) {
      std::cout << " ≤ " << Fixed(*row.counted->target) << " | "
                << (ratio <= *row.counted->target ? "yes" : "**no**") << " |\n";
    } else {
      std::cout << " | |\n";
    }
  }
}

}  // namespace wex::bench
