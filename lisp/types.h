// What the glue needs to know of an object type.
#pragma once

#include <wex/object_type.h>

namespace wex::lisp {

struct ClassFacts {
  const char* name = "";
  const char* id = "";
  const char* singleton = nullptr;  // the protocol info of a singleton type
  wex_Boolean optional = false;
};

// The defaults for no type.
ClassFacts FactsOf(const wex_Class* type);

}  // namespace wex::lisp
