// Code sets: CORBA's names, from the OSF registry, for what the kernel calls character sets.
#pragma once

#include <wex/handles.h>

#include <bit>
#include <initializer_list>

namespace wex {

enum CodeSet : uint32_t {
  kNoCodeSet = 0,
  kCodeSetLatin1 = 0x00010001,
  kCodeSetAscii = 0x00010020,
  kCodeSetUcs2 = 0x00010100,
  kCodeSetUcs4 = 0x00010104,
  kCodeSetUtf8 = 0x05010001,
};

// The id of the service context, and the tag of the profile component, that name code sets.
inline constexpr uint32_t TAG_CODE_SETS = 1;

constexpr bool _IIOP_IsWideCodeSet(CodeSet code_set) {
  return code_set == kCodeSetUcs2 || code_set == kCodeSetUcs4;
}

// Those of one message. The kernel itself announces only these defaults.
struct CodeSets {
  CodeSet narrow = kCodeSetLatin1;
  CodeSet wide = kCodeSetUcs2;

  constexpr bool Carries(CodeSet code_set) const {
    return code_set != kNoCodeSet && code_set == (_IIOP_IsWideCodeSet(code_set) ? wide : narrow);
  }
};

// The units of the kernel's 16-bit Unicode are big-endian, so it is UCS-2 only in a packet of that order.
constexpr CodeSet _IIOP_CodeSetOfCharset(wex_Charset charset, std::endian order) {
  switch (charset) {
    case wex_charset_latin1: return kCodeSetLatin1;
    case wex_charset_ascii: return kCodeSetAscii;
    case wex_charset_utf8: return kCodeSetUtf8;
    case wex_charset_ucs2: return kCodeSetUcs2;
    case wex_charset_ucs4: return kCodeSetUcs4;
    case wex_charset_unicode: return order == std::endian::big ? kCodeSetUcs2 : kNoCodeSet;
    default: return kNoCodeSet;
  }
}

constexpr wex_Charset _IIOP_CharsetOfCodeSet(CodeSet code_set) {
  for (wex_Charset charset :
       {wex_charset_latin1, wex_charset_ascii, wex_charset_utf8, wex_charset_ucs2, wex_charset_ucs4}) {
    if (_IIOP_CodeSetOfCharset(charset, std::endian::little) == code_set) return charset;
  }
  return wex_charset_any;
}

}  // namespace wex
