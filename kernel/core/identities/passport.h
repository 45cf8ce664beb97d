// The passport record, and what the kernel's own code does with identities beyond the public interface.
#pragma once

#include <wex/identity.h>

#include "runtime/memory.h"

// It takes no lock, and may be a member of another record.
struct wex_Passport {
  wex_Passport() = default;
  wex_Passport(const wex_Passport&) = delete;
  wex_Passport& operator=(const wex_Passport&) = delete;
  ~wex_Passport() { Clear(); }

  // Frees the identities that it owns and forgets the others. The list keeps its room for the next use.
  void Clear();

  wex::List<wex_Identity*> identities;  // at most one of each type, in the order added
  // How many of them, from the first, are copies of a connection's own that can serve its next request too.
  size_t inherited = 0;
};

namespace wex {

using OwnedPassport = Owned<wex_Passport>;

// Frees an identity and its data, whoever owned it.
struct IdentityDeleter {
  void operator()(wex_Identity* identity) const;
};
using OwnedIdentity = std::unique_ptr<wex_Identity, IdentityDeleter>;

// These two take over `data`, which is the type's to free, even when they fail.
OwnedIdentity NewIdentity(const wex_IdentityType* type, void* data, wex_Error* err);
// Adds an identity that the passport owns.
bool AddOwnedIdentity(wex_Passport* passport, const wex_IdentityType* type, void* data, wex_Error* err);

// An it_string_form for a type whose text is at hand.
uint32_t CopyIdentityText(std::string_view text, char* buffer, uint32_t size, wex_Error* err);

// The start of an it_pickle: where to write `length` bytes, which is a new block if `*buffer` is null.
// Null when the caller's buffer is too small.
uint8_t* PickleRoom(uint64_t length, uint8_t** buffer, uint32_t size, wex_Error* err);

}  // namespace wex
