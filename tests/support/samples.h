// The table of values of every kind, which each protocol, transport and pickle format runs through.
#pragma once

#include <string>
#include <vector>

#include "support/value.h"

namespace wex::test {

struct Sample {
  std::string name;
  Value value;
};

// The first call registers the types, in the interface "Test" with ids "IDL:Test/<Name>:1.0".
const std::vector<Sample>& Samples();

// The value of the sample with that name.
const Value& SampleNamed(const std::string& name);

// One of the table's types, such as "Octets", "Point" or "List".
const wex_Type* SampleType(const std::string& name);

// `count` bytes in a pattern that shows any of them lost or moved.
Value Octets(size_t count);

}  // namespace wex::test
