// The "rfc822" name space: mail addresses, written "local@domain", "phrase <local@domain>" or
// "local@domain (comment)". Only the address counts in a comparison.
#include <optional>

#include "buffer.h"
#include "entry.h"
#include "private_arc.h"

constinit gss_OID_desc wexgssns_rfc822_OID = wex::sec::PrivateOID<3>();

namespace wex::sec {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr size_t kNowhere = std::string_view::npos;

// The minor status that goes with GSS_S_BAD_NAME.
enum Refusal : OM_uint32 {
  kAccepted = 0,
  kSpaceInAddress = 1,
  kMissingCloser = 3,
  kMissingOpener = 4,
};

struct Rfc822Name {
  OwnedBuffer text;                        // The other fields point into this.
  std::optional<std::string_view> phrase;  // Or the comment. An empty one still shows in the display form.
  std::string_view local_part;
  std::optional<std::string_view> domain;
};

std::string_view TrimStart(std::string_view text) {
  const size_t start = text.find_first_not_of(kWhiteSpace);
  return start == kNowhere ? std::string_view() : text.substr(start);
}

std::string_view TrimEnd(std::string_view text) {
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return last == kNowhere ? std::string_view() : text.substr(0, last + 1);
}

void SetAddress(Rfc822Name& name, std::string_view address) {
  const size_t at = address.find('@');
  name.local_part = address.substr(0, at);
  if (at != kNowhere) name.domain = TrimEnd(address.substr(at + 1));
}

Refusal Parse(std::string_view text, Rfc822Name& name) {
  if (text.find_first_of("<>()") == kNowhere) {
    SetAddress(name, text);
    return text.find_first_of(kWhiteSpace) == kNowhere ? kAccepted : kSpaceInAddress;
  }

  const bool angled = text.find('<') != kNowhere;
  const size_t opener = text.find(angled ? '<' : '(');
  if (opener == kNowhere) return kMissingOpener;
  const size_t closer = text.find(angled ? '>' : ')', opener);
  if (closer == kNowhere) return kMissingCloser;

  const std::string_view before = text.substr(0, opener);
  const std::string_view inside = text.substr(opener + 1, closer - opener - 1);
  SetAddress(name, angled ? inside : TrimStart(before));
  name.phrase = TrimEnd(angled ? before : inside);
  return kAccepted;
}

const Rfc822Name& AsName(const void* object) { return *static_cast<const Rfc822Name*>(object); }

OM_uint32 Compare(OM_uint32* /*minor*/, const void* first, const void* second, int* equal) {
  *equal =
      AsName(first).local_part == AsName(second).local_part && AsName(first).domain == AsName(second).domain;
  return GSS_S_COMPLETE;
}

OM_uint32 Display(OM_uint32* /*minor*/, const void* object, gss_buffer_t text) {
  const Rfc822Name& name = AsName(object);
  return Concatenate({name.phrase.value_or(""), name.phrase ? " <" : "<", name.local_part,
                      name.domain ? "@" : "", name.domain.value_or(""), ">"},
                     text);
}

OM_uint32 Import(OM_uint32* minor, gss_const_buffer_t text, void** object) {
  Owned<Rfc822Name> name = New<Rfc822Name>();
  if (!name || GSS_ERROR(Concatenate({TextOf(text)}, &name->text))) return GSS_S_FAILURE;
  if (const Refusal refusal = Parse(BytesOf(&name->text), *name); refusal != kAccepted) {
    Store(minor, refusal);
    return GSS_S_BAD_NAME;
  }
  *object = name.release();
  return GSS_S_COMPLETE;
}

OM_uint32 Release(OM_uint32* /*minor*/, void* object) {
  Delete(static_cast<Rfc822Name*>(object));
  return GSS_S_COMPLETE;
}

constexpr GssNamespaceOps kRfc822Ops = {&wexgssns_rfc822_OID, Compare, Display, Import, Release};

}  // namespace
}  // namespace wex::sec

void wexgssns_rfc822_initialize() {
  wex::sec::wex_gssext_add_namespace_by_name(&wex::sec::kRfc822Ops, "rfc822");
}
