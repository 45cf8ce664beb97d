// The security library's entry points, given a peer's bytes where a caller would pass them on: names, OIDs,
// context tokens, wrapped messages and status codes. An input's first byte picks the errand, the second is a
// choice within it, and the third is the length of the first of the two parts that follow.
#include <wex/gssapi.h>

#include <array>
#include <memory>
#include <vector>

#include "fuzz/target.h"
#include "support/must.h"
#include "wexsec/gss_input.h"

namespace wex::fuzz {
namespace {

using test::Input;

// Nothing reads this back: the code goes by a major status, or by whether a handle or buffer was
// filled in.
OM_uint32 minor = 0;

const gss_OID_set_desc kNilOnly = {1, &wexgssmech_nil_OID};

// Copies before it releases, since the release frees the bytes. Callers reuse the descriptor for
// their next output, so each output must pass through here first or its storage would be lost. A
// null value gives an empty string, because std::string cannot be built from a null pointer.
std::string Take(gss_buffer_desc& buffer) {
  std::string bytes(buffer.value ? static_cast<const char*>(buffer.value) : "",
                    buffer.value ? buffer.length : 0);
  gss_release_buffer(&minor, &buffer);
  return bytes;
}

struct NameReleaser {
  void operator()(gss_name_t name) const { gss_release_name(&minor, &name); }
};
using Name = std::unique_ptr<GssNameHandle, NameReleaser>;

// The status is dropped: a refused text gives an empty Name, which callers either test or pass on
// as GSS_C_NO_NAME.
Name Import(std::string_view text, gss_const_OID type) {
  const Input input(text);
  gss_name_t name = GSS_C_NO_NAME;
  gss_import_name(&minor, &input, type, &name);
  return Name(name);
}

// Credentials of the nil mechanism last until the process ends, so there is one of each.
gss_cred_id_t Credential(const char* principal, gss_cred_usage_t usage) {
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
  const OM_uint32 major = gss_acquire_cred(&minor, Import(principal, &wexgssns_rfc822_OID).get(), 0,
                                           &kNilOnly, usage, &cred, nullptr, nullptr);
  test::Require(major == GSS_S_COMPLETE, "acquiring a credential");
  return cred;
}

// Owns one context handle, and cannot be copied since two owners would delete the same context
// twice. The handle may still be GSS_C_NO_CONTEXT after a failed handshake, and the members are
// called on it all the same.
class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  ~Context() { gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER); }

  gss_ctx_id_t* slot() { return &context_; }
  gss_ctx_id_t get() const { return context_; }

  // Whatever the context is, even none, it meets what a peer would send it next.
  void Receive(std::string_view message) const {
    const Input input(message);
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    int conf_state = 0;
    gss_qop_t qop = 0;
    gss_unwrap(&minor, context_, &input, &output, &conf_state, &qop);
    Take(output);
    gss_unseal(&minor, context_, &input, &output, &conf_state, nullptr);
    Take(output);
    // The message stands for both the signed text and its signature.
    gss_verify_mic(&minor, context_, &input, &input, &qop);
    // Comes last because such a token can end the context, and the calls above are to meet it as
    // the handshake left it.
    gss_process_context_token(&minor, context_, &input);
  }

  void Inquire() const {
    gss_name_t source = GSS_C_NO_NAME;
    gss_name_t target = GSS_C_NO_NAME;
    OM_uint32 lifetime = 0;
    OM_uint32 flags = 0;
    gss_OID mech = GSS_C_NO_OID;
    int local = 0;
    int open = 0;
    gss_inquire_context(&minor, context_, &source, &target, &lifetime, &mech, &flags, &local, &open);
    gss_release_name(&minor, &source);
    gss_release_name(&minor, &target);
    gss_context_time(&minor, context_, &lifetime);
    OM_uint32 max_input = 0;
    gss_wrap_size_limit(&minor, context_, 0, GSS_C_QOP_DEFAULT, lifetime, &max_input);
  }

 private:
  gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
};

// Run reduces an input's first byte modulo kErrands, so that must stay last: 8 gives 2, kAccept.
// Reordering the others would change what existing inputs do.
enum Errand : uint8_t { kName, kOid, kAccept, kContinue, kImportContext, kStatus, kErrands };

class Security : public Target {
 public:
  Security()
      : initiator_(Credential("ann@there", GSS_C_INITIATE)),
        acceptor_(Credential("site@here", GSS_C_ACCEPT)) {}

  std::vector<std::string> Seeds() override {
    std::vector<std::string> seeds;
    const auto add = [&](Errand errand, uint8_t choice, std::string_view first,
                         std::string_view second = {}) {
      // Mirrors how Run splits an input: add(kOid, 0, "1.2") gives the bytes 1, 0 and 3, then the
      // text. The length has one byte, so a first part must not exceed 255 bytes if Run is to
      // split it at the same place.
      seeds.push_back(Byte(errand) + Byte(choice) + Byte(first.size()) + std::string(first) +
                      std::string(second));
    };
    for (const char* text :
         {"Ann <ann@there>", "ann@there", "(a comment) site@here", "<* anonymous *>", ""}) {
      // The OID in the second part counts only for type 3; Names parses it for the others too, but
      // does not use it.
      for (uint8_t type = 0; type < kNameTypes; ++type) add(kName, type, text, "1.3.6.1.4.1.32473.3");
    }
    for (const char* text :
         {"1.3.6.1.4.1.32473.1", "1.3.6.1.4.1.32473.5.1", "{ 1 2 840 113554 1 2 2 }", "1.2"})
      add(kOid, 0, text);
    const std::string token = FirstToken(0);
    const std::string wrapped = Wrapped(token, "a message");
    // The flags are none, GSS_C_DELEG_FLAG and GSS_C_MUTUAL_FLAG. They shape the token; Accept
    // itself is not given the choice.
    for (const uint8_t flags : {0, 1, 2}) add(kAccept, flags, FirstToken(flags), wrapped);
    add(kContinue, 0, token, wrapped);
    add(kImportContext, 0, token, wrapped);
    for (const OM_uint32 status : {GSS_S_COMPLETE, GSS_S_BAD_NAME, GSS_S_CONTINUE_NEEDED, 0xFFFFFFFFu}) {
      for (const uint8_t type : {GSS_C_GSS_CODE, GSS_C_MECH_CODE})
        add(kStatus, type, Word(status), "1.3.6.1.4.1.32473.1");
    }
    return seeds;
  }

  void Run(std::string_view input) override {
    // An empty input yields zeros here, hence kName with two empty parts.
    const uint8_t errand = TakeByte(input) % kErrands;
    const uint8_t choice = TakeByte(input);
    // The argument is evaluated before substr runs, so the length byte is already gone from the
    // view being cut. A length beyond the end is clipped: 200 with 5 bytes left gives all 5.
    const std::string_view first = input.substr(0, TakeByte(input));
    // Uses the clipped size, not the length byte, since a start beyond the end would make substr
    // throw.
    const std::string_view second = input.substr(first.size());
    switch (errand) {
      case kName: return Names(choice, first, second);
      case kOid: return Oids(first);
      case kAccept: return Accept(first, second);
      case kContinue: return Continue(choice, first, second);
      case kImportContext: return ImportContext(first, second);
      default: return Status(choice, first, second);
    }
  }

 private:
  static constexpr uint8_t kNameTypes = 4;

  // Highest byte first, as Status reads it: 1 becomes 0, 0, 0, 1. The braces list single
  // characters, so zeros are kept.
  static std::string Word(OM_uint32 value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
  }

  // An OID of the caller's, from dotted text; none if the text is no OID.
  struct OwnedOid {
    explicit OwnedOid(std::string_view text) {
      const Input input(text);
      gss_str_to_oid(&minor, &input, &oid);
    }
    OwnedOid(const OwnedOid&) = delete;
    ~OwnedOid() { gss_release_oid(&minor, &oid); }
    gss_OID oid = GSS_C_NO_OID;
  };

  std::string FirstToken(OM_uint32 flags) {
    Context context;
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    const Name target = Import("site@here", &wexgssns_rfc822_OID);
    gss_init_sec_context(&minor, initiator_, context.slot(), target.get(), &wexgssmech_nil_OID, flags, 0,
                         nullptr, GSS_C_NO_BUFFER, nullptr, &output, nullptr, nullptr);
    return Take(output);
  }

  // Plays the acceptor for the token, drops its reply, and wraps the message in the resulting
  // context with confidentiality requested. The context ends with the call; only the wrapped bytes
  // remain.
  std::string Wrapped(const std::string& token, std::string_view message) {
    Context context;
    Input input(token);
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    gss_accept_sec_context(&minor, context.slot(), acceptor_, &input, nullptr, nullptr, nullptr, &output,
                           nullptr, nullptr, nullptr);
    Take(output);
    const Input plain(message);
    gss_wrap(&minor, context.get(), 1, GSS_C_QOP_DEFAULT, &plain, nullptr, &output);
    return Take(output);
  }

  static void Names(uint8_t choice, std::string_view text, std::string_view type_text) {
    const OwnedOid type_of_text(type_text);
    // The last entry borrows from type_of_text, which must outlive the array. It is GSS_C_NO_OID
    // when the text is no OID, so choices 2 and 3 then do the same.
    const std::array<gss_const_OID, kNameTypes> types = {&wexgssns_rfc822_OID, &wexgssns_anonymous_OID,
                                                         GSS_C_NO_OID, type_of_text.oid};
    const Name name = Import(text, types[choice % kNameTypes]);
    if (!name) return;
    gss_buffer_desc shown = GSS_C_EMPTY_BUFFER;
    gss_OID shown_type = GSS_C_NO_OID;
    gss_display_name(&minor, name.get(), &shown, &shown_type);
    // Feeds the library's own rendering back to it under the type it reported. The new name may be
    // empty, and is compared even so.
    const Name again = Import(Take(shown), shown_type);
    int equal = 0;
    gss_compare_name(&minor, name.get(), again.get(), &equal);
    gss_compare_name(&minor, name.get(), Import("Ann <ann@there>", &wexgssns_rfc822_OID).get(), &equal);
    gss_OID_set mechs = GSS_C_NO_OID_SET;
    gss_inquire_mechs_for_name(&minor, name.get(), &mechs);
    gss_release_oid_set(&minor, &mechs);
  }

  static void Oids(std::string_view text) {
    const OwnedOid oid(text);
    if (!oid.oid) return;
    gss_buffer_desc shown = GSS_C_EMPTY_BUFFER;
    gss_oid_to_str(&minor, oid.oid, &shown);
    Take(shown);
    gss_OID_set set = GSS_C_NO_OID_SET;
    int present = 0;
    gss_create_empty_oid_set(&minor, &set);
    gss_add_oid_set_member(&minor, oid.oid, &set);
    // A duplicate when the text names the nil mechanism itself.
    gss_add_oid_set_member(&minor, &wexgssmech_nil_OID, &set);
    gss_test_oid_set_member(&minor, oid.oid, set, &present);
    // Frees the first set before the same variable receives the next one.
    gss_release_oid_set(&minor, &set);
    gss_inquire_names_for_mech(&minor, oid.oid, &set);
    gss_release_oid_set(&minor, &set);
  }

  // A peer's first token, and then its messages.
  void Accept(std::string_view token, std::string_view message) const {
    Context context;
    Input input(token);
    gss_name_t source = GSS_C_NO_NAME;
    gss_OID mech = GSS_C_NO_OID;
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    OM_uint32 flags = 0;
    OM_uint32 lifetime = 0;
    gss_cred_id_t delegated = GSS_C_NO_CREDENTIAL;
    gss_accept_sec_context(&minor, context.slot(), acceptor_, &input, nullptr, &source, &mech, &output,
                           &flags, &lifetime, &delegated);
    Take(output);
    const Name from(source);
    context.Inquire();
    context.Receive(message);
  }

  // The initiator, having sent its token, meets a reply that it does not expect, and then messages.
  void Continue(uint8_t flags, std::string_view reply, std::string_view message) {
    Context context;
    const Name target = Import("site@here", &wexgssns_rfc822_OID);
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    gss_init_sec_context(&minor, initiator_, context.slot(), target.get(), &wexgssmech_nil_OID, flags, 0,
                         nullptr, GSS_C_NO_BUFFER, nullptr, &output, nullptr, nullptr);
    Take(output);
    const Input input(reply);
    // Continues the context that the first call left in the slot, so name, mechanism and flags are
    // the same again. The first output had to be taken before this, as the descriptor is used
    // twice.
    gss_init_sec_context(&minor, initiator_, context.slot(), target.get(), &wexgssmech_nil_OID, flags, 0,
                         nullptr, &input, nullptr, &output, nullptr, nullptr);
    Take(output);
    context.Inquire();
    context.Receive(message);
  }

  static void ImportContext(std::string_view token, std::string_view message) {
    Context context;
    const Input input(token);
    gss_import_sec_context(&minor, &input, context.slot());
    // Must precede the export, which on success takes the context away and leaves GSS_C_NO_CONTEXT
    // in the slot.
    context.Receive(message);
    gss_buffer_desc exported = GSS_C_EMPTY_BUFFER;
    gss_export_sec_context(&minor, context.slot(), &exported);
    Take(exported);
  }

  static void Status(uint8_t type, std::string_view code, std::string_view mech_text) {
    std::array<uint8_t, 4> bytes = {};
    // Copies at most four bytes, and a shorter code keeps zeros at its end: the single byte 1
    // becomes the status 0x01000000.
    code.copy(reinterpret_cast<char*>(bytes.data()), bytes.size());
    // Widened before the shift, since a plain uint8_t would be promoted to int and could reach its
    // sign bit.
    const OM_uint32 status =
        OM_uint32{bytes[0]} << 24 | OM_uint32{bytes[1]} << 16 | OM_uint32{bytes[2]} << 8 | bytes[3];
    const OwnedOid mech(mech_text);
    OM_uint32 message_context = 0;
    // A status has a few texts at most; the bound only stops a library that never says it is done.
    for (int texts = 0; texts < 8; ++texts) {
      gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
      // The remainder also lets through 0 and 3, which are neither GSS_C_GSS_CODE nor
      // GSS_C_MECH_CODE. The library keeps its place in message_context, which starts at 0 and
      // returns to 0 after the last text.
      const OM_uint32 major = gss_display_status(&minor, status, type % 4, mech.oid, &message_context, &text);
      Take(text);
      if (GSS_ERROR(major) || message_context == 0) break;
    }
  }

  gss_cred_id_t initiator_;
  gss_cred_id_t acceptor_;
};

}  // namespace

OwnedTarget WexsecTarget() { return std::make_unique<Security>(); }

}  // namespace wex::fuzz
