// Transport infos: stacks of layers such as {"sunrpcrm", "tcp_0_0"}, written "sunrpcrm=tcp_0_0".
#pragma once

#include <wex/base.h>

#include <span>
#include <string_view>

#include "runtime/memory.h"

namespace wex {

// Each filter calls down into the layer below it, and a peer chooses how many layers its references have.
inline constexpr size_t kMaxLayers = 32;

using OwnedTinfo = Owned<const char*[]>;

OwnedTinfo MakeTransportInfo(std::span<const std::string_view> layers, wex_Error* err);
OwnedTinfo _wex_CopyTransportInfo(wex_TransportInfo tinfo, wex_Error* err);
// `lower` may be null.
OwnedTinfo _wex_PrefixTransportInfo(std::string_view first, wex_TransportInfo lower, wex_Error* err);

// True when they are equal.
bool _wex_CompareTransportInfo(wex_TransportInfo a, wex_TransportInfo b);
bool _wex_IsLocalTransportInfo(wex_TransportInfo tinfo);

String _wex_StringifyTransportInfo(wex_TransportInfo tinfo);
// Each layer in angle brackets, as traces show a transport info: "<sunrpcrm><tcp_0_0>".
String BracketedTransportInfo(wex_TransportInfo tinfo);

// The registry name in a layer or a protocol info: what stands before the first "_".
constexpr std::string_view RegistryName(std::string_view info) { return info.substr(0, info.find('_')); }

}  // namespace wex
