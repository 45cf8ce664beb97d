// The table of reference schemes, and the parser of the kernel's own.
#include <atomic>

#include "core/builtins.h"
#include "core/objects/reference.h"
#include "runtime/lock.h"
#include "runtime/trace.h"

namespace wex {
namespace {

// The colon must come before this index, so a scheme name has at most 127 characters. A text
// without a colon fails the same comparison, as npos is larger.
constexpr size_t kSchemeLimit = 128;

// A node is complete before it becomes the head of the list and is not changed afterwards, which
// is what lets readers go without a lock.
struct Scheme {
  String name;
  wex_SBHParser parser;
  const Scheme* next;
};

// The schemes that runtimes have registered. The list grows at its head, under wex_prmu, and is read without
// a lock. It is searched before the built-in schemes, whose names are taken from the first parse on.
constinit std::atomic<const Scheme*> _wex_SBHParserTable = nullptr;
// Turned on by the first wex_ParseSBH and never off again. Until then FindParser does not see the
// built-in schemes, so a runtime can still register a parser under one of their names.
constinit std::atomic<bool> builtins_registered = false;

// Registered schemes come first, so one registered under a built-in name before the first parse
// takes its place.
wex_SBHParser FindParser(std::string_view name) {
  for (const Scheme* scheme = _wex_SBHParserTable; scheme; scheme = scheme->next) {
    if (scheme->name == name) return scheme->parser;
  }
  if (!builtins_registered) return nullptr;
  for (const auto& scheme : BuiltinSchemes()) {
    if (scheme.name == name) return scheme.procedure;
  }
  return nullptr;
}

// One of the three encoded parts of a handle.
struct HandlePart {
  // Used in traces only.
  const char* label;
  // Ends the part and is removed along with it.
  char terminator;
  uint32_t minor;  // of the inv_objref for one that is missing or malformed
};
constexpr HandlePart kServerId = {"sid", '/', inv_objref_minor::kServerId};
constexpr HandlePart kInstanceHandle = {"ih", ';', inv_objref_minor::kInstanceHandle};
constexpr HandlePart kTypeId = {"mstid", ';', inv_objref_minor::kTypeId};

// Takes the part off the front of `rest`, and decodes it if it is wanted.
bool TakePart(std::string_view& rest, const HandlePart& part, bool wanted, OwnedString& text,
              wex_Error* err) {
  // From "s1/o1;T;p@t" the server ID takes "s1" and leaves "o1;T;p@t"; the next two parts take
  // "o1" and "T", and the contact info "p@t" remains.
  const size_t end = rest.find(part.terminator);
  if (end == std::string_view::npos) return Raise(err, kInvObjref, part.minor);
  const std::string_view encoded = rest.substr(0, end);
  // Done whether or not the part is wanted, since the next part starts here.
  rest.remove_prefix(end + 1);
  WEX_TRACE(kTraceObject, "WEX: (object/Parse_WEX_SBH):  encoded %s=<%s>\n", part.label,
            String(encoded).c_str());
  // A part nobody asked for must be present, but its escapes are not checked.
  if (!wanted) return Succeed(err);
  if (const auto decoded = DecodeReferencePart(encoded, part.minor, err)) text = CopyString(*decoded, err);
  return Ok(err);
}

// The texts that a parser gives to its caller, while they are still the parser's.
struct NewTexts {
  // Owned here until HandOut releases them, so a parse that fails halfway frees the parts it has
  // already decoded.
  OwnedString instance_handle;
  OwnedString server_id;
  OwnedString type_id;
};

// Cannot fail, so callers finish everything that can before they come here. Texts without an
// out-parameter stay in `texts` and are freed on return.
void HandOut(const ParserOutputs& to, NewTexts texts, std::string_view cinfo, bool cinfo_owned) {
  if (to.instance_handle) *to.instance_handle = texts.instance_handle.release();
  if (to.server_id) *to.server_id = texts.server_id.release();
  if (to.type_id) *to.type_id = texts.type_id.release();
  if (to.cinfo) *to.cinfo = cinfo.data();
  if (to.cinfo_length) *to.cinfo_length = static_cast<uint32_t>(cinfo.size());
  if (to.cinfo_owned) *to.cinfo_owned = cinfo_owned;
}

}  // namespace

// Fills the out-parameters only after all three parts have been taken, so a failure leaves them
// untouched.
wex_Boolean Parse_WEX_SBH(const char* reference, char** instance_handle, char** server_id, char** type_id,
                          const char** cinfo, uint32_t* cinfo_length, wex_Boolean* cinfo_owned,
                          wex_Error* err) {
  WEX_TRACE(kTraceObject, "WEX: (object/Parse_WEX_SBH):  sbh=<%s>\n", reference);
  std::string_view rest = reference;
  if (!rest.starts_with("wexsbh:") && !rest.starts_with("wex:"))
    return Raise(err, kInvObjref, inv_objref_minor::kScheme);
  // Takes off the prefix with its colon, whichever of the two it is: four characters for "wex:",
  // seven for "wexsbh:".
  rest.remove_prefix(rest.find(':') + 1);
  NewTexts texts;
  if (!TakePart(rest, kServerId, server_id != nullptr, texts.server_id, err) ||
      !TakePart(rest, kInstanceHandle, instance_handle != nullptr, texts.instance_handle, err) ||
      !TakePart(rest, kTypeId, type_id != nullptr, texts.type_id, err))
    return false;
  WEX_TRACE(kTraceObject, "WEX: (object/Parse_WEX_SBH):  encoded cinfo=<%s>\n", rest.data());
  // The contact info is handed out as a pointer into `reference`, marked as not owned, and is good
  // only as long as that text.
  HandOut({instance_handle, server_id, type_id, cinfo, cinfo_length, cinfo_owned}, std::move(texts), rest,
          false);
  return true;
}

bool ParserOutputs::Fill(const ReferenceParts& parts, wex_Error* err) const {
  Succeed(err);
  // A nil reference gives null pointers and a length of 0, by which ParseReference recognises it
  // again.
  if (parts.nil()) {
    HandOut(*this, {}, {}, false);
    return true;
  }
  const auto copy = [err](const void* wanted, const String& text, uint32_t minor) -> OwnedString {
    // After one failure the remaining copies do nothing, so the first error is the one reported. A
    // part that is not wanted is not checked either.
    if (!wanted || Failed(err)) return nullptr;
    // Cut short at a NUL, the part would name something else.
    if (text.find('\0') != String::npos) return Raise(err, kInvObjref, minor);
    return CopyString(text, err);
  };
  NewTexts texts = {copy(instance_handle, parts.instance_handle, kInstanceHandle.minor),
                    copy(server_id, parts.server_id, kServerId.minor),
                    parts.type_id ? copy(type_id, *parts.type_id, kTypeId.minor) : nullptr};
  OwnedString contact = copy(cinfo, parts.cinfo, inv_objref_minor::kContactInfo);
  if (Failed(err)) return false;
  // Released only now that nothing can fail. If just the length is wanted, no copy is made, and
  // the pointer into `parts` is not handed out.
  const char* contact_text = cinfo ? contact.release() : parts.cinfo.data();
  HandOut(*this, std::move(texts), {contact_text, parts.cinfo.size()}, cinfo != nullptr);
  return true;
}

// Calls the scheme's parser through wex_ParseSBH and copies what it gives into `parts`, which then
// depend neither on `reference` nor on the parser's memory.
bool ParseReference(const char* reference, ReferenceParts& parts, wex_Error* err) {
  char* instance_handle = nullptr;
  char* server_id = nullptr;
  char* type_id = nullptr;
  const char* cinfo = nullptr;
  uint32_t cinfo_length = 0;
  wex_Boolean cinfo_owned = false;
  if (!wex_ParseSBH(reference, &instance_handle, &server_id, &type_id, &cinfo, &cinfo_length, &cinfo_owned,
                    err))
    return false;
  // Takes ownership before any check below, so that each return frees what the parser allocated.
  const NewTexts texts = {OwnedString(instance_handle), OwnedString(server_id), OwnedString(type_id)};
  // Contact info that is not owned belongs to someone else and must not be freed.
  const Owned<const char[]> contact(cinfo_owned ? cinfo : nullptr);
  parts = {};
  // A parser reports nil by leaving all three of these null. If only some are missing, the
  // reference is malformed.
  if (!server_id && !instance_handle && !cinfo) return true;
  if (!server_id) return Raise(err, kInvObjref, inv_objref_minor::kServerId);
  if (!instance_handle) return Raise(err, kInvObjref, inv_objref_minor::kInstanceHandle);
  parts.instance_handle = instance_handle;
  parts.server_id = server_id;
  // Keeps a missing type ID apart from an empty one.
  parts.type_id = type_id ? std::optional<String>(type_id) : std::nullopt;
  // Has to be a copy, since `contact` frees an owned text on return.
  parts.cinfo = std::string_view(cinfo, cinfo_length);
  return true;
}

}  // namespace wex

using namespace wex;

// Picks the parser by the text before the first colon, "wex" in "wex:s1/o1;T;p@t", and leaves the
// rest to it. A null reference is treated as empty and so fails for want of a scheme.
wex_Boolean wex_ParseSBH(const char* reference, char** instance_handle, char** server_id, char** type_id,
                         const char** cinfo, uint32_t* cinfo_length, wex_Boolean* cinfo_owned,
                         wex_Error* err) {
  if (!builtins_registered) builtins_registered = true;
  const std::string_view text = reference ? reference : "";
  const size_t colon = text.find(':');
  const wex_SBHParser parser = colon < kSchemeLimit ? FindParser(text.substr(0, colon)) : nullptr;
  if (!parser) return Raise(err, kInvObjref, inv_objref_minor::kScheme);
  // Tested before the parser is called, so no parser gets a longer text from here.
  if (text.size() > kLongestReference) return Raise(err, kInvObjref, inv_objref_minor::kMalformed);
  Succeed(err);
  return parser(reference, instance_handle, server_id, type_id, cinfo, cinfo_length, cinfo_owned, err);
}

// Refuses a scheme that FindParser already knows. The lock spans the search and the store, so two
// threads cannot both register the same name.
wex_Boolean wex_RegisterSBHParser(const char* scheme, wex_SBHParser parser) {
  Lock lock(wex_prmu);
  if (!scheme || !parser || FindParser(scheme)) return false;
  // The new node points to the old head before it is published; a reader sees the list either with
  // it or without it.
  _wex_SBHParserTable = MustNew<Scheme>(scheme, parser, _wex_SBHParserTable.load()).release();
  return true;
}
