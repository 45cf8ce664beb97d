/*
 * Drives the library's name calls through the helpers of gss_support.h: texts are imported, then
 * displayed, compared or carried through name objects. Minor codes land in the thread-local
 * minor_status, which a later call may overwrite, so a test reads one right after the call it
 * belongs to. A temporary Name keeps its handle until the end of the full expression, long enough
 * for the call it is passed to.
 */
#include "wexsec/gss_support.h"

namespace wex::test {
namespace {

using namespace std::string_literals;

bool Equal(const Name& first, const Name& second) {
  // Neither answer of the call. Left unwritten it would count as equal, and the EXPECT_FALSE cases
  // would fail.
  int equal = -1;
  EXPECT_EQ(gss_compare_name(&minor_status, first.get(), second.get(), &equal), GSS_S_COMPLETE);
  return equal != 0;
}

TEST(Rfc822Name, EveryFormHasItsDisplayForm) {
  const std::string long_part(100000, 'x');
  // The s suffix keeps the NUL and what follows it: nine bytes are passed, and the name ends after
  // three.
  const std::pair<std::string, std::string> cases[] = {
      {"a@b", "<a@b>"},
      {"a@b@c", "<a@b@c>"},
      {"a@", "<a@>"},
      {"", "<>"},
      {"a@b\0 junk"s, "<a@b>"},
      {"A. User \t<a@b > ignored", "A. User <a@b>"},
      {"<a@b>", " <a@b>"},
      {"x > (y) <a>", "x > (y) <a>"},
      {" \ta@b (A User ) ignored", "A User <a@b>"},
      {"a (b)", "b <a >"},
      {long_part + "@" + long_part, "<" + long_part + "@" + long_part + ">"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(Display(Import(text)), shown);
}

TEST(Rfc822Name, ARefusalSaysWhy) {
  // In these cases minor 1 goes with white space in a bare address, 3 with a bracket that is never
  // closed, and 4 with a closing one that nothing opened. Where both bracket errors occur, as in
  // "> <a", the unclosed one is reported.
  const std::pair<const char*, OM_uint32> cases[] = {{"a b", 1},    {"a@b\n", 1}, {"x <a@b", 3}, {"> <a", 3},
                                                     {"a@b (c", 3}, {") a (", 3}, {"a@b )", 4},  {"a>", 4}};
  for (const auto& [text, minor] : cases) {
    const Input input(text);
    gss_name_t name;
    EXPECT_EQ(gss_import_name(&minor_status, &input, &wexgssns_rfc822_OID, &name), GSS_S_BAD_NAME) << text;
    EXPECT_EQ(minor_status, minor) << text;
    EXPECT_EQ(name, nullptr);
  }
}

TEST(Rfc822Name, OnlyTheAddressIsCompared) {
  EXPECT_TRUE(Equal(Import("a@b"), Import("A User <a@b>")));
  EXPECT_TRUE(Equal(Import("a"), Import("<a>")));
  EXPECT_FALSE(Equal(Import("a@b"), Import("a@B")));
  EXPECT_FALSE(Equal(Import("a@b"), Import("c@b")));
  // A missing domain is not the same as an empty one.
  EXPECT_FALSE(Equal(Import("a"), Import("a@")));
}

TEST(AnonymousName, IsExactlyOneText) {
  const Name anonymous(wexgssns_anonymous_default_name());
  EXPECT_EQ(Display(anonymous), "<* anonymous *>");
  EXPECT_TRUE(Equal(anonymous, Import("<* anonymous *>", &wexgssns_anonymous_OID)));
  EXPECT_FALSE(Equal(anonymous, Import("<* anonymous *>", &wexgssns_rfc822_OID)));
  // The counted NUL makes 16 bytes of the 15-byte text, and the import compares the whole length.
  EXPECT_EQ(Import("<* anonymous *>\0"s, &wexgssns_anonymous_OID), nullptr);
}

TEST(Names, AbsentNamesAndUnknownTypesAreRefused) {
  const Input input("a@b");
  gss_name_t name;
  gss_buffer_desc text;
  int equal;
  EXPECT_EQ(gss_import_name(&minor_status, &input, nullptr, &name), GSS_S_BAD_NAMETYPE);
  EXPECT_EQ(gss_import_name(&minor_status, &input, &wexgssmech_nil_OID, &name), GSS_S_BAD_NAMETYPE);
  EXPECT_EQ(gss_display_name(&minor_status, nullptr, &text, nullptr), GSS_S_BAD_NAME);
  EXPECT_EQ(gss_compare_name(&minor_status, Import("a").get(), nullptr, &equal), GSS_S_BAD_NAME);
  EXPECT_EQ(gss_release_name(&minor_status, &name), GSS_S_BAD_NAME);
}

TEST(Names, SurviveATripAsNameObjects) {
  static void* object;  // Nothing releases one.
  Name name = Import("A User <a@b>");
  EXPECT_EQ(gss_export_name_object(&minor_status, name.get(), &wexgssns_anonymous_OID, &object),
            GSS_S_BAD_NAME);
  ASSERT_EQ(gss_export_name_object(&minor_status, name.get(), &wexgssns_rfc822_OID, &object), GSS_S_COMPLETE);
  // The object must not depend on the handle, which is gone before the import.
  name.reset();

  gss_name_t copy;
  EXPECT_EQ(gss_import_name_object(&minor_status, object, &wexgssns_anonymous_OID, &copy), GSS_S_BAD_NAME);
  ASSERT_EQ(gss_import_name_object(&minor_status, object, &wexgssns_rfc822_OID, &copy), GSS_S_COMPLETE);
  EXPECT_EQ(Display(Name(copy)), "A User <a@b>");
}

}  // namespace
}  // namespace wex::test
