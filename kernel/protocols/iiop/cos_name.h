// The names of a CosNaming service: as a path, "id.kind/id.kind", and as a value of a call.
#pragma once

#include <wex/handles.h>

#include <optional>

#include "runtime/memory.h"

namespace wex {

struct NameComponent {
  String id;
  String kind;
};
using CosName = List<NameComponent>;

// A backslash keeps a slash or a dot from separating, and stays in the name. Percent escapes are decoded
// after the path has been cut at its slashes; a bad one is marshal.
std::optional<CosName> _IIOP_SplitNamePath(std::string_view path, wex_Error* err);
String _IIOP_JoinNamePath(const CosName& name);

uint32_t _IIOP_SizeOfName(wex_Call* call, const CosName& name, wex_Error* err);
void _IIOP_OutputName(wex_Call* call, const CosName& name, wex_Error* err);
bool _IIOP_InputName(wex_Call* call, CosName& name, wex_Error* err);

}  // namespace wex
