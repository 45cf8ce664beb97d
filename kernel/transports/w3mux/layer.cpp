#include "transports/w3mux/layer.h"

#include <charconv>

#include "core/objects/reference.h"
#include "runtime/text.h"

namespace wex::w3mux {
namespace {

constexpr std::string_view kBareLayer = "w3mux";
constexpr std::string_view kPrefix = "w3mux_";
constexpr std::string_view kNoEndpoint = "0";
constexpr size_t kLongestPart = 999;

// Each of these takes what it reads off the front of `text`.

bool TakeChannel(std::string_view& text, uint32_t& channel) {
  if (!text.starts_with(kPrefix)) return false;
  text.remove_prefix(kPrefix.size());
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), channel);
  if (fault == std::errc::result_out_of_range) channel = UINT32_MAX;
  text.remove_prefix(end - text.data());
  return fault != std::errc::invalid_argument;
}

// What follows a "_", up to any of `stops`.
std::string_view TakePart(std::string_view& text, std::string_view stops) {
  if (!text.starts_with('_')) return {};
  text.remove_prefix(1);
  const std::string_view part = text.substr(0, std::min(text.find_first_of(stops), kLongestPart));
  text.remove_prefix(part.size());
  return part;
}

// A layer is decoded once with the contact info that it travels in and once more by ParseLayer. The
// `reserved` characters mean something to that second reading, and so are escaped twice.
String EncodePart(std::string_view part, std::string_view reserved) {
  String escaped;
  for (const char c : part) {
    if (reserved.find(c) == std::string_view::npos) {
      escaped += c;
    } else {
      escaped += Format("%%%02X", static_cast<unsigned>(c));
    }
  }
  return _wex_Encode(escaped);
}

}  // namespace

std::optional<Layer> ParseLayer(std::string_view text, wex_Error* err) {
  uint32_t channel = 0;
  if (text != kBareLayer && !TakeChannel(text, channel)) {
    Raise(err, kInvObjref, inv_objref_minor::kTransportLayer);
    return std::nullopt;
  }
  const std::string_view endpoint_part = TakePart(text, "_");
  const std::string_view name_part = endpoint_part.empty() ? "" : TakePart(text, "");

  std::optional<String> endpoint = _wex_Decode(endpoint_part == kNoEndpoint ? "" : endpoint_part, err);
  if (!endpoint) return std::nullopt;
  std::optional<String> name = _wex_Decode(name_part, err);
  if (!name) return std::nullopt;
  return Layer{channel, std::move(*endpoint), std::move(*name)};
}

String FormatLayer(const Layer& layer) {
  const String endpoint = EncodePart(layer.endpoint, layer.endpoint == kNoEndpoint ? kNoEndpoint : "%_");
  if (layer.name.empty()) return Format("w3mux_%u_%s", layer.channel, endpoint.c_str());
  return Format("w3mux_%u_%s_%s", layer.channel, endpoint.c_str(), EncodePart(layer.name, "%").c_str());
}

}  // namespace wex::w3mux
