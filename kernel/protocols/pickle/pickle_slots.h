// What protocols need of pickles beyond <wex/pickle.h>.
#pragma once

#include <wex/pickle.h>

namespace wex {

// The slots that carry a pickle as counted bytes, through the protocol's own slots for those.
void _wex_OutputPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* type, wex_Error* err);
wex_Boolean _wex_InputPickle(wex_Call* call, wex_Pickle* pickle, const wex_Type* type, wex_Error* err);
uint32_t _wex_SizeOfPickle(wex_Call* call, wex_Pickle pickle, const wex_Type* type, wex_Error* err);

// The format stands in the top bits of a pickle's first byte.
inline constexpr uint32_t kPickleFormatShift = 5;
constexpr uint32_t PickleFormatOf(uint8_t first_byte) { return first_byte >> kPickleFormatShift; }
inline constexpr uint32_t kPickleFormat2 = 2;
inline constexpr uint32_t kPickleFormat3 = 3;

// As wex_StartPickle, for a pickle of format 3, which heeds no constraint.
bool _wex_pickle3_StartPickle(wex_Call* call, const wex_Type* constraint, wex_Error* err);

}  // namespace wex
