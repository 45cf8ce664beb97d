/*
 * Turns the text of a path into a list of id and kind pairs and back, and carries such a list over
 * a call as a sequence of string pairs. Sizing, writing and reading all take the id before the
 * kind, and each closes its sequence after the last pair.
 */
#include "protocols/iiop/cos_name.h"

#include <wex/marshal.h>

#include "core/objects/reference.h"
#include "protocols/iiop/cdr.h"

namespace wex {
namespace {

constexpr char kEscape = '\\';
constexpr uint32_t kNoLimit = UINT32_MAX;

// Both give the size of the text when there is none.

size_t _IIOP_FindUnescapedSlash(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] != '/') at += text[at] == kEscape ? 2 : 1;
  // A backslash at the very end steps one past the text, hence the clamp: for "a\" the position
  // goes 0, 1, 3, and 2 is returned.
  return std::min(at, text.size());
}

size_t _IIOP_FindUnescapedDot(std::string_view text) {
  size_t at = text.find('.');
  while (at != std::string_view::npos && at > 0 && text[at - 1] == kEscape) at = text.find('.', at + 1);
  return std::min(at, text.size());
}

NameComponent SplitComponent(const String& text) {
  const size_t dot = _IIOP_FindUnescapedDot(text);
  // The first free dot separates, so "a.b.c" gives id "a" and kind "b.c". Both "a" and "a." give
  // an empty kind.
  return {text.substr(0, dot), dot < text.size() ? text.substr(dot + 1) : String()};
}

void AppendEscaped(String& path, std::string_view text) {
  for (const char c : text) {
    if (c == '.' || c == '/') path += kEscape;
    path += c;
  }
}

bool InputText(wex_Call* call, String& text, wex_Error* err) {
  char* characters = nullptr;
  uint32_t length = 0;
  wex_InputString(call, &characters, &length, kMaxFieldLength, err);
  if (Failed(err)) return false;
  text.assign(OwnedString(characters).get(), length);
  return true;
}

}  // namespace

std::optional<CosName> _IIOP_SplitNamePath(std::string_view path, wex_Error* err) {
  if (path.starts_with('/')) path.remove_prefix(1);
  CosName name;
  while (true) {
    const size_t slash = _IIOP_FindUnescapedSlash(path);
    // Because the dot is looked for in the decoded text, "a%2Eb" splits into id "a" and kind "b",
    // while "a%2Fb" stays one component with id "a/b".
    const std::optional<String> component = _wex_Decode(path.substr(0, slash), err);
    if (!component) return std::nullopt;
    name.push_back(SplitComponent(*component));
    // The test follows the push, so an empty path or a trailing slash yields an empty component.
    if (slash == path.size()) return name;
    path.remove_prefix(slash + 1);
  }
}

String _IIOP_JoinNamePath(const CosName& name) {
  String path;
  for (const NameComponent& component : name) {
    if (&component != name.data()) path += '/';
    AppendEscaped(path, component.id);
    if (!component.kind.empty()) AppendEscaped(path += '.', component.kind);
  }
  return path;
}

uint32_t _IIOP_SizeOfName(wex_Call* call, const CosName& name, wex_Error* err) {
  uint32_t size = wex_SizeOfSequence(call, name.size(), kNoLimit, nullptr, err);
  for (const NameComponent& component : name) {
    for (const String* text : {&component.id, &component.kind}) {
      if (Ok(err)) size += wex_SizeOfString(call, text->c_str(), text->size(), kNoLimit, err);
    }
  }
  return Ok(err) && wex_EndSequence(call, err) ? size : 0;
}

void _IIOP_OutputName(wex_Call* call, const CosName& name, wex_Error* err) {
  wex_OutputSequence(call, name.size(), kNoLimit, nullptr, err);
  for (const NameComponent& component : name) {
    for (const String* text : {&component.id, &component.kind}) {
      if (Ok(err)) wex_OutputString(call, text->c_str(), text->size(), kNoLimit, err);
    }
  }
  if (Ok(err)) wex_EndSequence(call, err);
}

bool _IIOP_InputName(wex_Call* call, CosName& name, wex_Error* err) {
  uint32_t count = 0;
  wex_InputSequence(call, &count, kNoLimit, nullptr, err);
  // The name must come in empty, since components already there count towards the total. It grows
  // by one for each pair read, not by the announced count at once.
  while (Ok(err) && name.size() < count) {
    NameComponent& component = name.emplace_back();
    if (InputText(call, component.id, err)) InputText(call, component.kind, err);
  }
  return Ok(err) && wex_EndSequence(call, err);
}

}  // namespace wex
