/*
 * Builds, compares and prints null-terminated arrays of layer names. Copying and prefixing first
 * gather views of the caller's strings, and MakeTransportInfo then writes them into a block of
 * their own, so the result does not depend on the originals.
 */
#include "core/connections/transport_info.h"

#include <wex/transport.h>

#include <algorithm>

namespace wex {
namespace {

constexpr const char* kDefaultLayers[] = {"sunrpcrm", "tcp_0_0", nullptr};
constexpr const char* kLocalLayers[] = {"inmem", nullptr};

List<std::string_view> LayersOf(wex_TransportInfo tinfo) {
  List<std::string_view> layers;
  for (; tinfo && *tinfo; ++tinfo) layers.emplace_back(*tinfo);
  return layers;
}

}  // namespace

// One block holds the pointers, their null and then the text, so freeing the array frees the names
// too. With 8-byte pointers, {"sunrpcrm", "tcp_0_0"} takes 3 * 8 + 9 + 8 = 41 bytes.
OwnedTinfo MakeTransportInfo(std::span<const std::string_view> layers, wex_Error* err) {
  const size_t slots = layers.size() + 1;
  uint64_t size = slots * sizeof(const char*);
  for (const std::string_view layer : layers) size += layer.size() + 1;
  OwnedTinfo tinfo(static_cast<const char**>(AllocateBytes(size, err)));
  if (!tinfo) return nullptr;

  const char** slot = tinfo.get();
  char* text = reinterpret_cast<char*>(slot + slots);
  for (const std::string_view layer : layers) {
    *slot++ = text;
    text = std::copy(layer.begin(), layer.end(), text);
    *text++ = '\0';
  }
  *slot = nullptr;
  return tinfo;
}

OwnedTinfo _wex_CopyTransportInfo(wex_TransportInfo tinfo, wex_Error* err) {
  // A null info counts as one without layers, so its copy is an array with just the final null.
  return MakeTransportInfo(LayersOf(tinfo), err);
}

OwnedTinfo _wex_PrefixTransportInfo(std::string_view first, wex_TransportInfo lower, wex_Error* err) {
  List<std::string_view> layers = LayersOf(lower);
  layers.insert(layers.begin(), first);
  return MakeTransportInfo(layers, err);
}

bool _wex_CompareTransportInfo(wex_TransportInfo a, wex_TransportInfo b) {
  for (; *a && *b; ++a, ++b) {
    if (std::string_view(*a) != *b) return false;
  }
  // Both must end together: {"inmem"} is not equal to a longer stack that begins with "inmem".
  return !*a && !*b;
}

bool _wex_IsLocalTransportInfo(wex_TransportInfo tinfo) {
  return _wex_CompareTransportInfo(tinfo, kLocalLayers);
}

String _wex_StringifyTransportInfo(wex_TransportInfo tinfo) {
  String text;
  for (wex_TransportInfo layer = tinfo; *layer; ++layer) {
    if (layer != tinfo) text += '=';
    text += *layer;
  }
  return text;
}

String BracketedTransportInfo(wex_TransportInfo tinfo) {
  String text;
  for (wex_TransportInfo layer = tinfo; *layer; ++layer) text.append("<").append(*layer).append(">");
  return text;
}

}  // namespace wex

// Both defaults are static arrays, which a caller must not free.
wex_TransportInfo wex_DefaultTransportInfo() { return wex::kDefaultLayers; }
wex_TransportInfo wex_LocalTransportInfo() { return wex::kLocalLayers; }
