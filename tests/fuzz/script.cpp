/*
 * Turns the text of a fuzz input into a script and back. ParseScript splits at the connection
 * marker, then each connection at the piece marker, and last fits each piece with a length if the
 * framing asks for one. FormatScript joins in the opposite order and first strips record marks, so
 * that text formatted with kRecords can be parsed with kRecords again.
 */
#include "fuzz/script.h"

#include <algorithm>

#include "protocols/iiop/giop.h"
#include "runtime/byte_order.h"
#include "support/raw_socket.h"

namespace wex::fuzz {
namespace {

constexpr std::string_view kBetweenPieces = "<wait>";
constexpr std::string_view kBetweenConnections = "<next>";

std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  // Empty parts are kept: "a<wait>" gives "a" and "", and empty text gives one empty part.
  for (size_t end; (end = text.find(separator)) != text.npos; text.remove_prefix(end + separator.size()))
    parts.emplace_back(text.substr(0, end));
  parts.emplace_back(text);
  return parts;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) text.append(&part == parts.data() ? "" : separator).append(part);
  return text;
}

void CorrectGiopSize(std::string& message) {
  constexpr size_t kByteOrderAt = 6;
  if (message.size() < kGiopHeaderSize) return;
  std::string size = test::Word(message.size() - kGiopHeaderSize);
  // For a message of 20 bytes with GIOP's 12-byte header, 8 goes into bytes 8 to 11, reversed if
  // the flag byte isn't 0.
  if (message[kByteOrderAt] != 0) std::reverse(size.begin(), size.end());
  message.replace(kGiopHeaderSize - size.size(), size.size(), size);
}

Speech MessagesOfRecords(const Speech& speech) {
  constexpr uint32_t kLastFragment = 0x80000000;
  const std::string stream = Join(speech, "");
  Speech messages(1);
  for (size_t at = 0; at + sizeof(uint32_t) <= stream.size();) {
    const auto mark = LoadBig<uint32_t>(stream.data() + at);
    // Marks 0x00000003 and 0x80000002 before "abc" and "de" give one message, "abcde". A length
    // beyond the stream is cut to what is left.
    const std::string fragment = stream.substr(at + sizeof mark, mark & ~kLastFragment);
    at += sizeof mark + fragment.size();
    messages.back() += fragment;
    // No message is begun at the stream's end, where it would add an empty piece.
    if (mark & kLastFragment && at < stream.size()) messages.emplace_back();
  }
  return messages;
}

}  // namespace

Script ParseScript(std::string_view input, Framing framing) {
  Script script;
  for (const std::string& connection : Split(input, kBetweenConnections)) {
    for (std::string& piece : script.emplace_back(Split(connection, kBetweenPieces))) {
      if (framing == Framing::kRecords) piece = test::Record(piece);
      if (framing == Framing::kGiop) CorrectGiopSize(piece);
    }
  }
  return script;
}

std::string FormatScript(const Script& script, Framing framing) {
  std::vector<std::string> connections;
  for (const Speech& speech : script)
    connections.push_back(
        Join(framing == Framing::kRecords ? MessagesOfRecords(speech) : speech, kBetweenPieces));
  return Join(connections, kBetweenConnections);
}

}  // namespace wex::fuzz
