// The "nil" mechanism. It authenticates nothing and protects nothing: one token states the initiator's name,
// flags and expiry, the acceptor believes it, and wrapping a message copies it.
//
// Credentials and contexts never change once made, so threads share them without a lock.
#include <atomic>
#include <mutex>
#include <utility>

#include "buffer.h"
#include "entry.h"
#include "expiry.h"
#include "handles.h"
#include "nil_token.h"
#include "private_arc.h"

constinit gss_OID_desc wexgssmech_nil_OID = wex::sec::PrivateOID<1>();

namespace wex::sec {
namespace {

// Initializing the mechanism starts a new generation, and it knows only the records of the current one.
constinit std::atomic<uint64_t> current_generation = 0;

struct NilCredential : MechCredential {
  NameRef name;
  Expiry expiry;
  gss_cred_usage_t usage;
  uint64_t generation = current_generation;
};

// A context exists only once established, so it is always open.
struct NilContext : MechContext {
  NameRef target;
  NameRef source;
  Expiry expiry;
  OM_uint32 flags;
  bool locally_initiated;
  uint64_t generation = current_generation;
};

const NilCredential& AsNil(const MechCredential* cred) { return *static_cast<const NilCredential*>(cred); }
const NilContext& AsNil(const MechContext* context) { return *static_cast<const NilContext*>(context); }

template <class Record>
bool IsKnown(const Record& record) {
  return record.generation == current_generation;
}

OM_uint32 CheckContext(const MechContext* context) {
  if (!IsKnown(AsNil(context))) return GSS_S_NO_CONTEXT;
  return SecondsLeft(AsNil(context).expiry) > 0 ? GSS_S_COMPLETE : GSS_S_CONTEXT_EXPIRED;
}

void StoreName(gss_name_t* output, const NameRef& name) {
  if (output) *output = _wexgss_RefName(name.get()).release();
}

// Anonymous, for both roles and for ever. Null when memory runs out.
const NilCredential* DefaultCredential() {
  static constinit std::mutex mutex;
  static constinit const NilCredential* credential = nullptr;
  const std::lock_guard lock(mutex);
  if (credential) return credential;
  NameRef name(wexgssns_anonymous_default_name());
  if (name) credential = New<NilCredential>(MechCredential{}, std::move(name), kNever, GSS_C_BOTH).release();
  return credential;
}

// The credential with which to play `role`: the given one, or else the default.
OM_uint32 ChooseCredential(const MechCredential* given, gss_cred_usage_t role, const NilCredential*& chosen) {
  if (given && !IsKnown(AsNil(given))) return GSS_S_DEFECTIVE_CREDENTIAL;
  chosen = given ? &AsNil(given) : DefaultCredential();
  if (!chosen) return GSS_S_FAILURE;
  return chosen->usage == GSS_C_BOTH || chosen->usage == role ? GSS_S_COMPLETE : GSS_S_NO_CRED;
}

Owned<NilContext> NewContext(gss_name_t target, const NilContextToken& token, bool locally_initiated) {
  return New<NilContext>(MechContext{}, _wexgss_RefName(target), _wexgss_RefName(token.source.get()),
                         token.expiry, token.flags, locally_initiated);
}

// Hands a new context to the dispatcher, with what it grants.
OM_uint32 Establish(Owned<NilContext> made, MechContext** context, OM_uint32* ret_flags,
                    OM_uint32* time_rec) {
  Store(ret_flags, made->flags);
  Store(time_rec, SecondsLeft(made->expiry));
  *context = made.release();
  return GSS_S_COMPLETE;
}

OM_uint32 AcquireCred(OM_uint32* /*minor*/, gss_name_t name, OM_uint32 time_req, gss_cred_usage_t usage,
                      MechCredential** cred, OM_uint32* time_rec) {
  if (!name || (usage != GSS_C_BOTH && usage != GSS_C_INITIATE && usage != GSS_C_ACCEPT)) {
    return GSS_S_FAILURE;
  }
  const Expiry expiry = ExpiryAfter(time_req);
  *cred = New<NilCredential>(MechCredential{}, _wexgss_RefName(name), expiry, usage).release();
  if (!*cred) return GSS_S_FAILURE;
  Store(time_rec, expiry == kNever ? GSS_C_INDEFINITE : time_req);
  return GSS_S_COMPLETE;
}

// Credentials last as long as the process. Callers rely on that: they lend one to several holders, each of
// which releases it.
OM_uint32 ReleaseCred(OM_uint32* /*minor*/, MechCredential** /*cred*/) { return GSS_S_NO_CRED; }

OM_uint32 InitSecContext(OM_uint32* /*minor*/, const MechCredential* given, MechContext** context,
                         gss_name_t target, OM_uint32 req_flags, OM_uint32 time_req,
                         gss_channel_bindings_t /*bindings*/, gss_const_buffer_t input_token,
                         gss_buffer_t output_token, OM_uint32* ret_flags, OM_uint32* time_rec) {
  if (!BytesOf(input_token).empty()) return GSS_S_DEFECTIVE_TOKEN;
  if (*context) return GSS_S_NO_CONTEXT;
  const NilCredential* cred = nullptr;
  if (const OM_uint32 major = ChooseCredential(given, GSS_C_INITIATE, cred); GSS_ERROR(major)) return major;
  if (!target) return GSS_S_BAD_NAME;

  const bool anonymous = (req_flags & GSS_C_ANON_FLAG) != 0;
  const Expiry requested = ExpiryAfter(time_req);
  const NilContextToken token = {
      .flags = anonymous ? GSS_C_ANON_FLAG : 0,
      .expiry = requested == kNever ? kNever : std::min(requested, cred->expiry),
      .source = anonymous ? NameRef(wexgssns_anonymous_default_name()) : _wexgss_RefName(cred->name.get()),
  };
  if (!token.source) return GSS_S_NO_CRED;

  Owned<NilContext> made = NewContext(target, token, /*locally_initiated=*/true);
  if (!made) return GSS_S_FAILURE;
  if (const OM_uint32 major = WriteNilToken(token, output_token); GSS_ERROR(major)) return major;
  return Establish(std::move(made), context, ret_flags, time_rec);
}

OM_uint32 AcceptSecContext(OM_uint32* /*minor*/, MechContext** context, const MechCredential* given,
                           gss_const_buffer_t input_token, gss_channel_bindings_t /*bindings*/,
                           gss_name_t* source, gss_buffer_t /*output_token*/, OM_uint32* ret_flags,
                           OM_uint32* time_rec, MechCredential** /*delegated_cred*/) {
  if (*context) return GSS_S_NO_CONTEXT;
  if (BytesOf(input_token).size() < kNilTokenHeaderSize) return GSS_S_DEFECTIVE_TOKEN;
  const NilCredential* cred = nullptr;
  if (const OM_uint32 major = ChooseCredential(given, GSS_C_ACCEPT, cred); GSS_ERROR(major)) return major;
  const std::optional<NilContextToken> token = ReadNilToken(input_token);
  if (!token) return GSS_S_DEFECTIVE_TOKEN;

  Owned<NilContext> made = NewContext(cred->name.get(), *token, /*locally_initiated=*/false);
  if (!made) return GSS_S_FAILURE;
  StoreName(source, made->source);
  return Establish(std::move(made), context, ret_flags, time_rec);
}

OM_uint32 ProcessContextToken(OM_uint32* /*minor*/, MechContext* /*context*/, gss_const_buffer_t /*token*/) {
  return GSS_S_FAILURE;
}

// A forgotten context is freed too, since its handle is about to go.
OM_uint32 DeleteSecContext(OM_uint32* /*minor*/, MechContext** context, gss_buffer_t /*output_token*/) {
  const Owned<NilContext> deleted(static_cast<NilContext*>(std::exchange(*context, nullptr)));
  return IsKnown(*deleted) ? GSS_S_COMPLETE : GSS_S_NO_CONTEXT;
}

OM_uint32 ContextTime(OM_uint32* /*minor*/, MechContext* context, OM_uint32* time_rec) {
  if (const OM_uint32 major = CheckContext(context); GSS_ERROR(major)) return major;
  Store(time_rec, SecondsLeft(AsNil(context).expiry));
  return GSS_S_COMPLETE;
}

// Serves for making and for verifying an integrity code.
template <class... Ignored>
OM_uint32 RefuseMic(OM_uint32* /*minor*/, MechContext* context, Ignored... /*arguments*/) {
  const OM_uint32 major = CheckContext(context);
  return GSS_ERROR(major) ? major : GSS_S_FAILURE;
}

OM_uint32 CopyMessage(const MechContext* context, gss_const_buffer_t input, gss_buffer_t output) {
  const OM_uint32 major = CheckContext(context);
  return GSS_ERROR(major) ? major : Concatenate({BytesOf(input)}, output);
}

OM_uint32 Wrap(OM_uint32* /*minor*/, MechContext* context, int /*conf_req*/, gss_qop_t /*qop*/,
               gss_const_buffer_t input, int* /*conf_state*/, gss_buffer_t output) {
  return CopyMessage(context, input, output);
}

OM_uint32 Unwrap(OM_uint32* /*minor*/, MechContext* context, gss_const_buffer_t input, gss_buffer_t output,
                 int* /*conf_state*/, gss_qop_t* /*qop_state*/) {
  return CopyMessage(context, input, output);
}

OM_uint32 DisplayStatus(OM_uint32* /*minor*/, OM_uint32 /*status*/, OM_uint32* /*message_context*/,
                        gss_buffer_t /*text*/) {
  return GSS_S_BAD_STATUS;
}

OM_uint32 InquireCred(OM_uint32* /*minor*/, const MechCredential* given, gss_name_t* name,
                      OM_uint32* lifetime, gss_cred_usage_t* usage) {
  const NilCredential& cred = AsNil(given);
  if (!IsKnown(cred)) return GSS_S_NO_CRED;
  const OM_uint32 seconds_left = SecondsLeft(cred.expiry);
  if (seconds_left == 0) return GSS_S_CREDENTIALS_EXPIRED;
  StoreName(name, cred.name);
  Store(lifetime, seconds_left);
  Store(usage, cred.usage);
  return GSS_S_COMPLETE;
}

OM_uint32 InquireContext(OM_uint32* minor, MechContext* context, gss_name_t* source, gss_name_t* target,
                         OM_uint32* lifetime, OM_uint32* flags, int* locally_initiated, int* open) {
  if (const OM_uint32 major = ContextTime(minor, context, lifetime); GSS_ERROR(major)) return major;
  const NilContext& established = AsNil(context);
  StoreName(source, established.source);
  StoreName(target, established.target);
  Store(flags, established.flags);
  Store(locally_initiated, established.locally_initiated);
  Store(open, true);
  return GSS_S_COMPLETE;
}

OM_uint32 WrapSizeLimit(OM_uint32* /*minor*/, MechContext* /*context*/, int /*conf_req*/, gss_qop_t /*qop*/,
                        OM_uint32 output_size, OM_uint32* max_input) {
  Store(max_input, output_size);
  return GSS_S_COMPLETE;
}

constexpr GssMechanismOps kNilOps = {
    .oid = &wexgssmech_nil_OID,
    .acquire_cred = AcquireCred,
    .release_cred = ReleaseCred,
    .init_sec_context = InitSecContext,
    .accept_sec_context = AcceptSecContext,
    .process_context_token = ProcessContextToken,
    .delete_sec_context = DeleteSecContext,
    .context_time = ContextTime,
    .get_mic = RefuseMic,
    .verify_mic = RefuseMic,
    .wrap = Wrap,
    .unwrap = Unwrap,
    .display_status = DisplayStatus,
    .inquire_cred = InquireCred,
    .inquire_context = InquireContext,
    .wrap_size_limit = WrapSizeLimit,
};

}  // namespace
}  // namespace wex::sec

using namespace wex::sec;

void wexgssmech_nil_initialize() {
  ++current_generation;
  wex_gssext_add_scheme_by_name(&kNilOps, "nil");
}
