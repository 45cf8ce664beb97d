// Transport info built a layer at a time, in one block as the kernel wants it: the layers' addresses, the
// null that ends them, the address at which the next text goes, and the texts.
#include <wex/lisp.h>

#include <algorithm>
#include <cstring>

namespace wex::lisp {
namespace {

constexpr size_t kWordsAfterLayers = 2;

char*& NextText(char** tinfo, size_t layer_count) { return tinfo[layer_count + 1]; }

}  // namespace
}  // namespace wex::lisp

using namespace wex::lisp;

char** wexlisp_CreateTransportInfo(uint32_t layer_count, uint32_t text_bytes, const char* first_layer,
                                   wex_Error* err) {
  const size_t words = layer_count + kWordsAfterLayers;
  const size_t texts_with_nuls = size_t{text_bytes} + layer_count;
  auto* tinfo =
      static_cast<char**>(wex_full_MallocE(words * sizeof(char*) + texts_with_nuls, err, __FILE__, __LINE__));
  if (!tinfo) return nullptr;
  std::fill_n(tinfo, words, nullptr);
  NextText(tinfo, layer_count) = reinterpret_cast<char*>(tinfo + words);
  wexlisp_AddTransportInfo(tinfo, layer_count, 0, first_layer);
  return tinfo;
}

void wexlisp_AddTransportInfo(char** tinfo, uint32_t layer_count, uint32_t index, const char* layer) {
  char*& next = NextText(tinfo, layer_count);
  tinfo[index] = next;
  next = std::copy_n(layer, std::strlen(layer) + 1, next);
}
