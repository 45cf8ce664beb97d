/*
 * Keeps headers as normalized text in one block and finds them again by searching for the LF that
 * ends each and the first colon in it.
 */
#include "web/http/header_list.h"

#include "web/http/syntax.h"

namespace wex::http {

Header HttpHeaderList::Cursor::operator*() const {
  const std::string_view line = rest_.substr(0, rest_.find('\n'));
  const size_t colon = line.find(':');
  return {line.substr(0, colon), line.substr(colon + 1)};
}

bool HttpHeaderList::AddLine(std::string_view line, wex_Error* err) {
  return (IsBlank(line.front()) ? Continue(line, err) : Add(line, err)) && text_.Append("\n", err);
}

bool HttpHeaderList::Add(std::string_view line, wex_Error* err) {
  const std::string_view name = TakeUntil(line, ": \t");
  if (name.empty()) return Raise(err, kMarshal, marshal_minor::kBadMessage);
  if (!line.empty()) line.remove_prefix(1);
  ++count_;
  return text_.Append(name, err) && text_.Append(":", err) && text_.Append(WithoutLeadingBlanks(line), err);
}

bool HttpHeaderList::Continue(std::string_view line, wex_Error* err) {
  if (count_ == 0) return Raise(err, kMarshal, marshal_minor::kBadMessage);
  // AddLine ended the previous header with LF; taking that off joins the two lines, and AddLine
  // then ends the result anew. "A: b" followed by " c" is stored as "A:b c".
  text_.Truncate(text_.size() - 1);
  return text_.Append(line, err);
}

std::string_view HttpHeaderList::_http_get_header(std::string_view name) const {
  for (const Header header : *this) {
    if (header.name == name) return header.value;
  }
  return {};
}

}  // namespace wex::http
