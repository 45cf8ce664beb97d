#include "transports/gss/layer.h"

#include "runtime/text.h"

namespace wex::gss {
namespace {

constexpr std::string_view kPrefix = "gss_1_";
constexpr std::string_view kReserved = "_@=/;?%$";
constexpr size_t kEscapeLength = 3;

String _gss_EscapeName(std::string_view name) {
  String text;
  AppendEscaped(text, name, [](char c) {
    return static_cast<unsigned char>(c) > ' ' && kReserved.find(c) == std::string_view::npos;
  });
  return text;
}

// Anything but an upper-case hexadecimal digit counts as 0.
int DigitValue(char c) { return IsLower(c) ? 0 : std::max(HexValue(c), 0); }

// Nothing if the text ends inside an escape. A layer out of contact info has been decoded once already, so a
// "%" may be the name's own. It is taken as that where it would stand for a NUL, which no name holds.
std::optional<String> _gss_UnescapeName(std::string_view text) {
  String name;
  for (size_t escape; (escape = text.find('%')) != std::string_view::npos;) {
    if (text.size() - escape < kEscapeLength) return std::nullopt;
    name += text.substr(0, escape);
    const int byte = DigitValue(text[escape + 1]) << kBitsPerHexDigit | DigitValue(text[escape + 2]);
    name += byte == 0 ? '%' : static_cast<char>(byte);
    text.remove_prefix(escape + (byte == 0 ? 1 : kEscapeLength));
  }
  return name += text;
}

}  // namespace

std::optional<Layer> ParseLayer(std::string_view text) {
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  const std::string_view written = text.substr(0, text.find('_'));
  text.remove_prefix(std::min(text.size(), written.size() + 1));

  const std::optional<String> scheme = _gss_UnescapeName(written);
  std::optional<String> principal = _gss_UnescapeName(text);
  Oid mechanism = scheme ? figureScheme(*scheme) : nullptr;
  if (!mechanism || !principal) return std::nullopt;
  return Layer{String(written), std::move(mechanism), std::move(*principal)};
}

String FormatLayer(const Layer& layer) {
  return Format("gss_1_%s_%s", layer.scheme.c_str(), _gss_EscapeName(layer.principal).c_str());
}

}  // namespace wex::gss
