// Every required pointer of every entry point, left out in turn: the call answers with a calling error and
// writes nothing, not even the minor status. The entry points whose pointers are all optional
// (gss_inquire_cred, gss_inquire_context, gss_inquire_cred_by_mech, gss_add_cred) have no row.
#include <dlfcn.h>

#include <functional>

#include "wexsec/gss_support.h"

namespace wex::test {
namespace {

constexpr OM_uint32 kRead = GSS_S_CALL_INACCESSIBLE_READ;
constexpr OM_uint32 kWrite = GSS_S_CALL_INACCESSIBLE_WRITE;
constexpr OM_uint32 kUntouched = 0xC0FFEE;

// What the places for results hold before a call, and must hold after it.
char marker;
template <class T>
T Marker() {
  return reinterpret_cast<T>(&marker);
}

// Sound arguments for every entry point, so that the one left out is the only fault in a call.
struct Arguments {
  Arguments() {
    const gss_OID_set_desc nil_only = {1, &wexgssmech_nil_OID};
    EXPECT_EQ(gss_acquire_cred(&minor_status, name.get(), 0, &nil_only, GSS_C_BOTH, &cred, nullptr, nullptr),
              GSS_S_COMPLETE);
    EXPECT_EQ(gss_init_sec_context(&minor_status, cred, &context, name.get(), &wexgssmech_nil_OID, 0, 0,
                                   nullptr, nullptr, nullptr, &token, nullptr, nullptr),
              GSS_S_COMPLETE);
  }
  Arguments(const Arguments&) = delete;
  ~Arguments() {
    gss_release_buffer(&minor_status, &token);
    gss_delete_sec_context(&minor_status, &context, nullptr);
    gss_release_cred(&minor_status, &cred);
  }

  Name name = Import("a@b");
  gss_cred_id_t cred = nullptr;
  gss_ctx_id_t context = nullptr;
  gss_buffer_desc token{};  // The initiator's first token.
  Input bytes{"abc"};
  Input oid_text{"1.3.6.1.4.1.32473.1"};

  // Places for results. No call below may write to one.
  gss_buffer_desc buffer{1, &marker};
  gss_name_t name_out = Marker<gss_name_t>();
  gss_ctx_id_t context_out = Marker<gss_ctx_id_t>();
  gss_OID oid_out = Marker<gss_OID>();
  gss_OID_set set_out = Marker<gss_OID_set>();
  OM_uint32 word = kUntouched;
  int flag = kUntouched;
};

struct Row {
  const char* pointer;  // The entry point and the argument left out.
  OM_uint32 expected;
  std::function<OM_uint32(Arguments&, OM_uint32*)> call;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.pointer; }

// This program defines a gss_get_mic of its own (c_caller.c); the library's is reached by its version.
OM_uint32 LibraryGetMic(OM_uint32* minor, gss_ctx_id_t context, gss_qop_t qop, gss_const_buffer_t message,
                        gss_buffer_t token) {
  const auto get_mic =
      reinterpret_cast<decltype(&gss_get_mic)>(dlvsym(RTLD_DEFAULT, "gss_get_mic", "WEXSEC_1"));
  return get_mic(minor, context, qop, message, token);
}

using A = Arguments;
const Row kRows[] = {
    {"gss_acquire_cred cred", kWrite,
     [](A& a, OM_uint32* m) {
       const gss_OID_set_desc nil_only = {1, &wexgssmech_nil_OID};
       return gss_acquire_cred(m, a.name.get(), 0, &nil_only, GSS_C_BOTH, nullptr, nullptr, nullptr);
     }},
    {"gss_release_cred cred", kWrite, [](A&, OM_uint32* m) { return gss_release_cred(m, nullptr); }},
    {"gss_init_sec_context context", kWrite,
     [](A& a, OM_uint32* m) {
       return gss_init_sec_context(m, a.cred, nullptr, a.name.get(), &wexgssmech_nil_OID, 0, 0, nullptr,
                                   nullptr, nullptr, &a.buffer, nullptr, nullptr);
     }},
    {"gss_init_sec_context output token", kWrite,
     [](A& a, OM_uint32* m) {
       return gss_init_sec_context(m, a.cred, &a.context_out, a.name.get(), &wexgssmech_nil_OID, 0, 0,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
     }},
    {"gss_accept_sec_context context", kWrite,
     [](A& a, OM_uint32* m) {
       return gss_accept_sec_context(m, nullptr, a.cred, &a.token, nullptr, nullptr, nullptr, &a.buffer,
                                     nullptr, nullptr, nullptr);
     }},
    {"gss_accept_sec_context input token", kRead,
     [](A& a, OM_uint32* m) {
       return gss_accept_sec_context(m, &a.context_out, a.cred, nullptr, nullptr, nullptr, nullptr, &a.buffer,
                                     nullptr, nullptr, nullptr);
     }},
    {"gss_accept_sec_context output token", kWrite,
     [](A& a, OM_uint32* m) {
       return gss_accept_sec_context(m, &a.context_out, a.cred, &a.token, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
     }},
    {"gss_process_context_token token", kRead,
     [](A& a, OM_uint32* m) { return gss_process_context_token(m, a.context, nullptr); }},
    {"gss_delete_sec_context context", kWrite,
     [](A& a, OM_uint32* m) { return gss_delete_sec_context(m, nullptr, &a.buffer); }},
    {"gss_context_time time", kWrite,
     [](A& a, OM_uint32* m) { return gss_context_time(m, a.context, nullptr); }},
    {"gss_get_mic message", kRead,
     [](A& a, OM_uint32* m) { return LibraryGetMic(m, a.context, 0, nullptr, &a.buffer); }},
    {"gss_get_mic token", kWrite,
     [](A& a, OM_uint32* m) { return LibraryGetMic(m, a.context, 0, &a.bytes, nullptr); }},
    {"gss_verify_mic message", kRead,
     [](A& a, OM_uint32* m) { return gss_verify_mic(m, a.context, nullptr, &a.bytes, nullptr); }},
    {"gss_verify_mic token", kRead,
     [](A& a, OM_uint32* m) { return gss_verify_mic(m, a.context, &a.bytes, nullptr, nullptr); }},
    {"gss_wrap input", kRead,
     [](A& a, OM_uint32* m) { return gss_wrap(m, a.context, 1, 0, nullptr, nullptr, &a.buffer); }},
    {"gss_wrap output", kWrite,
     [](A& a, OM_uint32* m) { return gss_wrap(m, a.context, 1, 0, &a.bytes, nullptr, nullptr); }},
    {"gss_unwrap input", kRead,
     [](A& a, OM_uint32* m) { return gss_unwrap(m, a.context, nullptr, &a.buffer, nullptr, nullptr); }},
    {"gss_unwrap output", kWrite,
     [](A& a, OM_uint32* m) { return gss_unwrap(m, a.context, &a.bytes, nullptr, nullptr, nullptr); }},
    {"gss_sign token", kWrite,
     [](A& a, OM_uint32* m) { return gss_sign(m, a.context, 0, &a.bytes, nullptr); }},
    {"gss_verify message", kRead,
     [](A& a, OM_uint32* m) { return gss_verify(m, a.context, nullptr, &a.bytes, nullptr); }},
    {"gss_seal output", kWrite,
     [](A& a, OM_uint32* m) { return gss_seal(m, a.context, 1, 0, &a.bytes, nullptr, nullptr); }},
    {"gss_unseal input", kRead,
     [](A& a, OM_uint32* m) { return gss_unseal(m, a.context, nullptr, &a.buffer, nullptr, nullptr); }},
    {"gss_wrap_size_limit max input", kWrite,
     [](A& a, OM_uint32* m) { return gss_wrap_size_limit(m, a.context, 1, 0, 100, nullptr); }},
    {"gss_display_status text", kWrite,
     [](A& a, OM_uint32* m) {
       return gss_display_status(m, GSS_S_FAILURE, GSS_C_GSS_CODE, nullptr, &a.word, nullptr);
     }},
    {"gss_indicate_mechs set", kWrite, [](A&, OM_uint32* m) { return gss_indicate_mechs(m, nullptr); }},
    {"gss_compare_name equal", kWrite,
     [](A& a, OM_uint32* m) { return gss_compare_name(m, a.name.get(), a.name.get(), nullptr); }},
    {"gss_display_name text", kWrite,
     [](A& a, OM_uint32* m) { return gss_display_name(m, a.name.get(), nullptr, nullptr); }},
    {"gss_import_name text", kRead,
     [](A& a, OM_uint32* m) { return gss_import_name(m, nullptr, &wexgssns_rfc822_OID, &a.name_out); }},
    {"gss_import_name name", kWrite,
     [](A& a, OM_uint32* m) { return gss_import_name(m, &a.bytes, &wexgssns_rfc822_OID, nullptr); }},
    {"gss_release_name name", kWrite, [](A&, OM_uint32* m) { return gss_release_name(m, nullptr); }},
    {"gss_release_buffer buffer", kWrite, [](A&, OM_uint32* m) { return gss_release_buffer(m, nullptr); }},
    {"gss_import_name_object object", kRead,
     [](A& a, OM_uint32* m) {
       return gss_import_name_object(m, nullptr, &wexgssns_rfc822_OID, &a.name_out);
     }},
    {"gss_import_name_object name", kWrite,
     [](A&, OM_uint32* m) { return gss_import_name_object(m, &marker, &wexgssns_rfc822_OID, nullptr); }},
    {"gss_export_name_object object", kWrite,
     [](A& a, OM_uint32* m) {
       return gss_export_name_object(m, a.name.get(), &wexgssns_rfc822_OID, nullptr);
     }},
    {"gss_canonicalize_name name", kWrite,
     [](A& a, OM_uint32* m) { return gss_canonicalize_name(m, a.name.get(), &wexgssmech_nil_OID, nullptr); }},
    {"gss_export_sec_context context", kWrite,
     [](A& a, OM_uint32* m) { return gss_export_sec_context(m, nullptr, &a.buffer); }},
    {"gss_export_sec_context token", kWrite,
     [](A& a, OM_uint32* m) { return gss_export_sec_context(m, &a.context, nullptr); }},
    {"gss_import_sec_context token", kRead,
     [](A& a, OM_uint32* m) { return gss_import_sec_context(m, nullptr, &a.context_out); }},
    {"gss_import_sec_context context", kWrite,
     [](A& a, OM_uint32* m) { return gss_import_sec_context(m, &a.token, nullptr); }},
    {"gss_inquire_names_for_mech set", kWrite,
     [](A&, OM_uint32* m) { return gss_inquire_names_for_mech(m, &wexgssmech_nil_OID, nullptr); }},
    {"gss_inquire_mechs_for_name set", kWrite,
     [](A& a, OM_uint32* m) { return gss_inquire_mechs_for_name(m, a.name.get(), nullptr); }},
    {"gss_str_to_oid text", kRead, [](A& a, OM_uint32* m) { return gss_str_to_oid(m, nullptr, &a.oid_out); }},
    {"gss_str_to_oid oid", kWrite,
     [](A& a, OM_uint32* m) { return gss_str_to_oid(m, &a.oid_text, nullptr); }},
    {"gss_oid_to_str oid", kRead, [](A& a, OM_uint32* m) { return gss_oid_to_str(m, nullptr, &a.buffer); }},
    {"gss_oid_to_str text", kWrite,
     [](A&, OM_uint32* m) { return gss_oid_to_str(m, &wexgssmech_nil_OID, nullptr); }},
    {"gss_release_oid oid", kWrite, [](A&, OM_uint32* m) { return gss_release_oid(m, nullptr); }},
    {"gss_create_empty_oid_set set", kWrite,
     [](A&, OM_uint32* m) { return gss_create_empty_oid_set(m, nullptr); }},
    {"gss_add_oid_set_member member", kRead,
     [](A& a, OM_uint32* m) { return gss_add_oid_set_member(m, nullptr, &a.set_out); }},
    {"gss_add_oid_set_member set", kWrite,
     [](A&, OM_uint32* m) { return gss_add_oid_set_member(m, &wexgssmech_nil_OID, nullptr); }},
    {"gss_test_oid_set_member member", kRead,
     [](A& a, OM_uint32* m) { return gss_test_oid_set_member(m, nullptr, nullptr, &a.flag); }},
    {"gss_test_oid_set_member present", kWrite,
     [](A&, OM_uint32* m) { return gss_test_oid_set_member(m, &wexgssmech_nil_OID, nullptr, nullptr); }},
    {"gss_release_oid_set set", kWrite, [](A&, OM_uint32* m) { return gss_release_oid_set(m, nullptr); }},
};

class CallingError : public testing::TestWithParam<Row> {};

TEST_P(CallingError, IsAnsweredWithoutWritingAnything) {
  Arguments a;
  OM_uint32 minor = kUntouched;
  EXPECT_EQ(GetParam().call(a, &minor), GetParam().expected);
  EXPECT_EQ(minor, kUntouched);
  EXPECT_EQ(a.buffer.length, 1u);
  EXPECT_EQ(a.buffer.value, &marker);
  EXPECT_EQ(a.name_out, Marker<gss_name_t>());
  EXPECT_EQ(a.context_out, Marker<gss_ctx_id_t>());
  EXPECT_EQ(a.oid_out, Marker<gss_OID>());
  EXPECT_EQ(a.set_out, Marker<gss_OID_set>());
  EXPECT_EQ(a.word, kUntouched);
  EXPECT_EQ(a.flag, static_cast<int>(kUntouched));
}

INSTANTIATE_TEST_SUITE_P(EveryRequiredPointer, CallingError, testing::ValuesIn(kRows));

}  // namespace
}  // namespace wex::test
