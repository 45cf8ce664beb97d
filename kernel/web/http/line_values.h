// The encoding of a call between kernels: every value is one or more lines of text.
// Each procedure fills `err`; a line that is not the number it should be is marshal.
#pragma once

#include <wex/protocol.h>

#include <string_view>

namespace wex::http {

// Fills the slots of the kinds that have no place in a resource's records, and so are always lines.
void SetLineSlots(wex_Protocol& protocol);

// Refuses a count that is to be written. It leaves `err` alone when that fits.
bool FitsLimit(uint32_t count, uint32_t limit, wex_Error* err);

// The other kinds, for the states in which they are lines too. Exceeding a limit is bad_param on the way out
// and marshal on the way in.
bool WriteCount(wex_Call* call, uint32_t count, uint32_t limit, wex_Error* err);
bool ReadCount(wex_Call* call, uint32_t* count, uint32_t limit, wex_Error* err);
void WriteCounted(wex_Call* call, std::string_view bytes, uint32_t limit, wex_Error* err);
// `*bytes` is as for ReadBounded.
void ReadCounted(wex_Call* call, uint8_t** bytes, uint32_t* length, uint32_t limit, wex_Error* err);
void WritePresence(wex_Call* call, bool present, wex_Error* err);
void ReadPresence(wex_Call* call, wex_Boolean* present, wex_Error* err);
void WriteEnumeration(wex_Call* call, uint16_t value, wex_Error* err);
void ReadEnumeration(wex_Call* call, uint16_t* value, wex_Error* err);

}  // namespace wex::http
