// The object record, and making the objects that references name.
#pragma once

#include <wex/main_loop.h>
#include <wex/object.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string_view>

#include "core/core_roads.h"
#include "core/objects/server.h"
#include "core/types/class.h"

namespace wex {

// What a protocol keeps with an object, such as its IOR; it goes with the object.
struct Attachment {
  virtual ~Attachment() = default;
};

inline constexpr int32_t kDefaultGcTimeOut = 1200;  // seconds

// An object's instance handle, which lies in the record's own block, right after it, and goes with it.
class HandleText {
 public:
  HandleText() = default;
  explicit HandleText(const char* text) : text_(text) {}
  const char* get() const { return text_; }

 private:
  const char* text_ = nullptr;
};

// What keeps a collectible true object on behalf of other processes. The entry is under wex_cmu.
struct RemoteUse : wex_MXAEntry {
  wex_Object* object = nullptr;
  uint32_t clients = 0;  // that have registered their interest
  int32_t last_use = 0;  // coarse time
  std::atomic<int32_t> time_out = kDefaultGcTimeOut;
};

// What a collectible surrogate's server knows of this process's interest.
struct Registration {
  bool registered = false;
  bool notifying = false;  // a call that changes `registered` is under way
};

}  // namespace wex

// A server may hold millions, so the small fields are packed together.
struct wex_Object {
  // Fixed once the object is in its server's table.
  wex::HandleText instance_handle;
  wex_Server* server = nullptr;
  wex_Class* type = nullptr;
  uint32_t handle_length = 0;  // of `instance_handle`, which holds no NUL

  // The rest is under the server's mutex.
  int32_t holds = 0;
  bool interested = false;  // what the noters were last told
  wex::Registration registration;
  wex::OwnedString type_id;  // the most specific one, which need not be known here; null for the type's own
  wex::OwnedString sbh;      // cached, or null
  // Out of date, but given out for the object's life; null until there is one.
  wex::Owned<wex::List<wex::OwnedString>> former_sbhs;
  wex::Owned<wex::Attachment> attachment;
  std::array<void*, WEX_MAX_LANGUAGES> language_objects = {};
  wex::RemoteUse remote_use = {};

  bool collected_here() const { return type->collectible && server->is_true; }
};

namespace wex {

// A record that is in no table yet, with its own copy of the handle. The two texts may be null.
Owned<wex_Object> _wex_CreateObjectRecord(const char* instance_handle, wex_Server* server, wex_Class* type,
                                          const char* type_id, const char* reference, wex_Error* err);

// Both are called with the server entered. Removing the last object lets go of connections that are no
// longer of use.
wex_Object* AddObjectToServer(Owned<wex_Object> object);
Owned<wex_Object> _wex_RemoveObjectFromServer(wex_Object& object);

// The caller holds the server's mutex.
bool HasLanguageObject(const wex_Object& object);

// Tells the noters if the kernel's interest has changed; unlike wex_ObjectNoter it never destroys the object.
// The server is entered.
void ReportInterest(wex_Object& object);

// Finds the object in the server, or makes a surrogate of `type` (null: ask the server). `type_id` and
// `reference` may be null. Takes over the entry for `static_type`, and passes it on with the object; after a
// failure nothing is held.
wex_Object* _wex_FindOrCreateObject(const char* instance_handle, ServerLock server, wex_Class* type,
                                    wex_Class* static_type, const char* type_id, const char* reference,
                                    wex_Error* err);

// The object that a request is addressed to: enters the server for `static_type` and passes the entry on with
// the object. A closed server, an unknown handle and an object of another type are inv_objref. `subject`
// opens the traces of the first two.
wex_Object* FindDiscriminant(wex_Server* server, const char* instance_handle, wex_Class* static_type,
                             wex_Error* err, const char* subject = "wex_InputObjectID:  instance");

// A handle that a request's target gives in place, with no NUL after it, is at most this long.
inline constexpr size_t kShortHandle = 127;

template <class Word>
bool SameWord(const char* a, const char* b) {
  Word x;
  Word y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y;
}

// Whether two short runs of `length` bytes are the same, compared inline in words, the last of which may
// overlap the one before it.
inline bool SameShortRun(const char* a, const char* b, size_t length) {
  if (length < sizeof(uint32_t)) return std::equal(a, a + length, b);
  if (length < sizeof(uint64_t)) {
    const size_t last = length - sizeof(uint32_t);
    return SameWord<uint32_t>(a, b) && SameWord<uint32_t>(a + last, b + last);
  }
  const size_t last = length - sizeof(uint64_t);
  for (size_t at = 0; at < last; at += sizeof(uint64_t)) {
    if (!SameWord<uint64_t>(a + at, b + at)) return false;
  }
  return SameWord<uint64_t>(a + last, b + last);
}

// Whether a handle as a request gave it is the object's own. A handle with a NUL in it never has the length
// of an object's.
inline bool IsHandleOf(const wex_Object& object, std::string_view received) {
  if (object.handle_length != received.size()) return false;
  const char* own = object.instance_handle.get();
  return received.size() > kShortHandle ? std::memcmp(own, received.data(), received.size()) == 0
                                        : SameShortRun(own, received.data(), received.size());
}

// Hands the caller an object that a look-up found, with its server left entered.
inline wex_Object* HandOver(ServerLock& lock, wex_Object* object, wex_Error* err) {
  lock.Release();
  Succeed(err);
  return object;
}

wex_Object* FindReceivedDiscriminantSlowly(ServerLock lock, std::string_view received, wex_Class* static_type,
                                           wex_Error* err, const char* subject);

// FindDiscriminant for a handle of known length as a request gave it, which is compared with the object found
// last by its length first. One of at most kShortHandle bytes need not be followed by a NUL; a longer one
// must be. If it holds a NUL, the handle is the text before that, as it is for a C string.
//
// Most requests go to the object found last, through its own type: that is found inline. The object is in
// the table, so its server is not closed, and an object of the very type asked for needs no further test.
[[gnu::always_inline]] inline wex_Object* FindReceivedDiscriminant(
    wex_Server* server, std::string_view received, wex_Class* static_type, wex_Error* err,
    const char* subject = "wex_InputObjectID:  instance") {
  ServerLock lock(server, static_type);
  wex_Object* last = server->last_found;
  if (!CoreRoadsOpen() || !last || last->type != static_type || !IsHandleOf(*last, received)) {
    return FindReceivedDiscriminantSlowly(std::move(lock), received, static_type, err, subject);
  }
  return HandOver(lock, last, err);
}

// A collectible true object is being sent to a peer: its time-out starts afresh. Does nothing for other
// objects, which most calls send. The server is entered for the object's type.
void RestartTimeOut(wex_Object& object);
inline void NoteRemoteUse(wex_Object* object) {
  if (object && object->collected_here()) RestartTimeOut(*object);
}

// Keeps an object alive while its server is not entered. Giving the hold back may destroy the object.
class [[nodiscard]] HeldObject {
 public:
  HeldObject() = default;
  // Takes an object, or null, whose server was entered for `entered_for`, and leaves the server.
  HeldObject(wex_Object* object, const wex_Class* entered_for);
  HeldObject(HeldObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // Called with no lock held.
  ~HeldObject();

  explicit operator bool() const { return object_ != nullptr; }
  wex_Object* get() const { return object_; }
  wex_Object* operator->() const { return object_; }

 private:
  wex_Object* object_ = nullptr;
};

}  // namespace wex
