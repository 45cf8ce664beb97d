/*
 * Keeps the contact info that goes into object handles, and each object's cached handle, in step
 * with a server's ports or, for a surrogate, with its latest known contact. Opening, closing or
 * preferring a port rewrites the server's cinfo, and so does accepting an offered contact. Each
 * such change ends by dropping the cached handles, so that wex_SBHOfObject forms them afresh from
 * the new text when next asked. Code that changes cinfo must keep that order, or objects go on
 * handing out the old contact.
 */
#include "core/objects/contact.h"

#include <algorithm>
#include <cstring>

#include "core/objects/object.h"
#include "core/objects/reference.h"
#include "runtime/trace.h"

namespace wex {
namespace {

constexpr char kElementSeparator = ';';

// Sets the cached texts aside instead of freeing them, because wex_SBHOfObject has given out bare
// pointers to them. Moving a text leaves it at the same address, so those pointers stay good.
void DropCachedHandles(wex_Server& server) {
  for (wex_Object* object : server.objects) {
    if (!object->sbh) continue;
    if (!object->former_sbhs) object->former_sbhs = MustNew<List<OwnedString>>();
    object->former_sbhs->push_back(std::move(object->sbh));
  }
}

void AppendElement(String& cinfo, const wex_Port& port) {
  _wex_AddCinfo(cinfo, port.pinfo.get(), port.tinfo.get());
}

// Clients use the first element only. The others keep their order, those of closed ports among them.
void PutDefaultPortFirst(wex_Server& server) {
  String first;
  AppendElement(first, *server.default_port);
  // Separators at both ends let the search match whole elements only, wherever they stand. With
  // cinfo "A;B" and B as the default, others is ";A;B;"; erasing ";B" leaves ";A;", dropping the
  // last separator leaves ";A", and cinfo becomes "B;A". With "B" alone nothing remains and cinfo
  // is "B".
  String others = kElementSeparator + server.cinfo + kElementSeparator;
  const size_t place = others.find(kElementSeparator + first + kElementSeparator);
  if (place != String::npos) others.erase(place, first.size() + 1);
  others.pop_back();
  server.cinfo = first + others;
}

// Compares addresses without reading through `port`, so NULL simply gives false.
bool IsAdvertised(const wex_Server& server, const wex_Port* port) {
  for (const wex_Port& open : server.ports) {
    if (&open == port) return true;
  }
  return false;
}

// The element of the first port that speaks a singleton type's protocol.
std::optional<String> _wex_SingletonCinfo(const wex_Server& server, std::string_view singleton_pinfo) {
  for (const wex_Port& port : server.ports) {
    if (!singleton_pinfo.starts_with(RegistryName(port.pinfo.get()))) continue;
    String cinfo;
    AppendElement(cinfo, port);
    return cinfo;
  }
  return std::nullopt;
}

OwnedString FormHandle(wex_Object& object, std::string_view cinfo) {
  const char* server_id = object.server->id.get();
  const char* instance_handle = object.instance_handle.get();
  LocalError err;
  OwnedString sbh =
      _wex_FormSBHFromCinfo(server_id, instance_handle, wex_MstidOfObject(&object), cinfo, &err);
  if (!sbh) {
    WEX_TRACE(kTraceObject | kTraceExport, "wex_SBHOfObject:  can't form SBH for %s/%s, err \"%s\".\n",
              server_id, instance_handle, ErrorName(&err));
  }
  return sbh;
}

OwnedString FormTrueSingletonHandle(wex_Object& object) {
  const std::optional<String> cinfo = _wex_SingletonCinfo(*object.server, object.type->singleton);
  if (cinfo) return FormHandle(object, *cinfo);
  WEX_TRACE(kTraceObject | kTraceExport,
            "wex_SBHOfObject:  Can't form SBH for %s/%s; requires wex_Port with protocol of \"%s\".\n",
            object.server->id.get(), object.instance_handle.get(), object.type->singleton);
  return nullptr;
}

// Takes back the text that the object had earlier, if there is an equal one, so that a contact that goes to
// and fro costs nothing more each time.
OwnedString ReuseFormerHandle(wex_Object& object, OwnedString sbh) {
  if (!sbh || !object.former_sbhs) return sbh;
  List<OwnedString>& formers = *object.former_sbhs;
  const auto former = std::ranges::find(formers, std::string_view(sbh.get()), &OwnedString::get);
  if (former == formers.end()) return sbh;
  // The new copy is freed and the old text becomes current again at its old address. Leaving the
  // list, it is not kept twice.
  sbh = std::move(*former);
  formers.erase(former);
  return sbh;
}

bool SameContact(const Contact& a, const Contact& b) {
  return std::strcmp(a.pinfo.get(), b.pinfo.get()) == 0 &&
         _wex_CompareTransportInfo(a.tinfo.get(), b.tinfo.get());
}

wex_ConsiderResult ConsiderContact(wex_Server& server, std::string_view cinfo, wex_Error* err) {
  if (!server.contact_failed) return wex_consider_no_problem;
  if (server.is_true) return wex_consider_is_true;
  // Everything that can fail comes before the first assignment below, so a bad offer leaves the
  // server's contact as it was and still marked as failed.
  std::optional<Contact> offered = ContactOf(cinfo, err);
  if (!offered) return wex_consider_error;
  if (SameContact(*offered, server.contact)) return wex_consider_no_news;

  server.contact = std::move(*offered);
  server.cinfo = cinfo;
  server.contact_failed = false;
  DropCachedHandles(server);
  return wex_consider_changed;
}

}  // namespace

std::optional<Contact> ContactOf(std::string_view cinfo, wex_Error* err) {
  Contact contact;
  if (!_wex_ParseCinfo(cinfo, &contact.pinfo, &contact.tinfo, err)) return std::nullopt;
  contact.creator = _wex_GetTransportCreator(contact.tinfo.get(), err);
  if (!contact.creator) return std::nullopt;
  contact.protocol = _wex_GetProtocolFromInfo(contact.pinfo.get());
  if (contact.protocol) return contact;

  Raise(err, wex_ET_BadProtocolInfo);
  // The error record takes over the text, which would otherwise be freed with `contact` on return.
  err->u.text = contact.pinfo.release();
  return std::nullopt;
}

void AdvertisePort(wex_Port& port) {
  wex_Server& server = *port.server;
  AppendElement(server.cinfo, port);
  if (!server.default_port) {
    server.default_port = &port;
    PutDefaultPortFirst(server);
  }
  // Needed even when the default port stays the same, since handles carry the whole cinfo and not
  // just its first element.
  DropCachedHandles(server);
}

void NotePortClosed(wex_Port& port) {
  wex_Server& server = *port.server;
  if (server.default_port == &port) {
    // The closing port must have left server.ports by now, or it could be chosen again. With no
    // port left, cinfo keeps its old elements, and the next port to be advertised becomes the
    // default and goes before them.
    server.default_port = server.ports.first();
    if (server.default_port) PutDefaultPortFirst(server);
  }
  DropCachedHandles(server);
}

}  // namespace wex

using namespace wex;

void wex_SetServerDefaultPort(wex_Server* server, wex_Port* port) {
  const Lock lock(server->mutex.get());
  if (port == server->default_port || !IsAdvertised(*server, port)) return;
  server->default_port = port;
  // Rebuilding from the open ports also sheds the elements of closed ones, which the other paths
  // keep.
  server->cinfo.clear();
  for (const wex_Port& open : server->ports) AppendElement(server->cinfo, open);
  PutDefaultPortFirst(*server);
  DropCachedHandles(*server);
}

wex_ConsiderResult wex_ConsiderSBH(const char* sbh, wex_Error* err) {
  ReferenceParts parts;
  if (!ParseReference(sbh, parts, err)) return wex_consider_error;
  // Looks without creating, so a handle for an unknown server leaves no record behind.
  const ServerLock lock = _wex_FindServer(parts.server_id.c_str(), /*create=*/false, {}, nullptr, err);
  return lock ? ConsiderContact(*lock.server(), parts.cinfo, err) : wex_consider_no_server;
}

const char* wex_SBHOfObject(wex_Object* object) {
  if (!object) return nullptr;
  const wex_Server& server = *object->server;
  wex_HoldMutex(server.mutex.get());
  if (!object->sbh) {
    const bool true_singleton = server.is_true && object->type->singleton;
    OwnedString sbh = true_singleton ? FormTrueSingletonHandle(*object) : FormHandle(*object, server.cinfo);
    // A failure stores null, so the next call tries again; a singleton's handle can thus be formed
    // once a port with its protocol is open.
    object->sbh = ReuseFormerHandle(*object, std::move(sbh));
  }
  return object->sbh.get();
}
