// Object types, their methods and exceptions, and the ancestry strings in which they travel.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/types/ancestry.h"
#include "core/types/class.h"
#include "runtime/lock.h"
#include "support/errors.h"
#include "support/must.h"

namespace wex::test {
namespace {

using Ids = std::vector<std::string>;

// A type whose name is its id, unless one is given.
wex_Class* Define(const std::string& id, const Ids& supertypes = {}, uint32_t methods = 0,
                  const char* name = nullptr) {
  std::vector<const char*> ids;
  for (const std::string& supertype : supertypes) ids.push_back(supertype.c_str());
  Lock lock(wex_otmu);
  return wex_DefineObjectType(name ? name : id.c_str(), nullptr, id.c_str(), nullptr, false, false, nullptr,
                              methods, ids.size(), ids.data(), Must());
}

std::string Ancestry(const std::string& id) {
  return _wex_ClassToString(wex_FindClassFromID(id.c_str())).c_str();
}

// The id of the most specific type, or "none".
std::string Resolved(const std::string& ancestry) {
  const wex_Class* type = _wex_StringToClass(ancestry);
  return type ? wex_IDOfClass(type) : "none";
}

TEST(ObjectTypes, TheKernelsOwnTypes) {
  EXPECT_EQ(wex_FindClassFromName("wex.Object"), wex_rootClass);
  EXPECT_EQ(wex_FindClassFromID("wex:root-object-type"), wex_rootClass);
  EXPECT_EQ(wex_FindClassFromName("wex.GCCallback"), nullptr);
  EXPECT_FALSE(wex_HasSubtypes(wex_rootClass));

  wex_Class* type = Define("T", {"wex:root-object-type"}, 1);
  EXPECT_EQ(wex_FindClassFromID("wex:gc-callback-class"), wex_GetGcCallbackClass());
  EXPECT_TRUE(wex_HasSubtypes(wex_rootClass));
  EXPECT_EQ(type->supertypes[0], wex_rootClass);

  Lock lock(wex_otmu);
  wex_DefineMethod(type, 0, "Shadow", 0xFF84, false, false, 0, nullptr, 0, nullptr, Must());
  const std::map<uint32_t, const char*> kernel_methods = {{0xFF81, "WEXRegisterGCInterest"},
                                                          {0xFF82, "WEXUnregisterGCInterest"},
                                                          {0xFF83, "WEXGetTypes"},
                                                          {0xFF84, "WEXPing"},
                                                          {0xFF85, "-is-a"}};
  for (const auto& [id, name] : kernel_methods)
    EXPECT_STREQ(wex_NameOfMethod(wex_FindMethodByID(type, id)), name);
}

TEST(ObjectTypes, ADiamondLinksInEveryOrderOfDefinition) {
  const std::map<char, std::string> supertypes = {{'A', ""}, {'B', "A"}, {'C', "A"}, {'D', "BC"}};
  std::string order = "ABCD";
  do {
    SCOPED_TRACE(order);
    const auto id = [&](char letter) { return order + "." + letter; };
    std::map<char, wex_Class*> type;
    for (const char letter : order) {
      Ids ids;
      for (const char supertype : supertypes.at(letter)) ids.push_back(id(supertype));
      type[letter] = Define(id(letter), ids);
    }
    std::string pairs;
    for (const auto& [a, sub] : type) {
      for (const auto& [b, super] : type) {
        if (a != b && wex_IsSubObjectType(sub, super)) pairs += {a, b, ' '};
      }
    }
    EXPECT_EQ(pairs, "BA CA DA DB DC ");
    EXPECT_TRUE(wex_HasSubtypes(type['C']));
    EXPECT_FALSE(wex_HasSubtypes(type['D']));
    EXPECT_EQ(Ancestry(id('D')),
              id('D') + "(" + id('B') + "(" + id('A') + ")," + id('C') + "(" + id('A') + "))");
  } while (std::ranges::next_permutation(order).found);
}

TEST(ObjectTypes, IncompleteAndCircularGraphsAreWalkedOnce) {
  wex_Class* other = Define("Other");
  EXPECT_FALSE(wex_IsSubObjectType(Define("A", {"B", "Later", "Later"}), other));
  EXPECT_FALSE(wex_IsSubObjectType(Define("B", {"A"}), other));
  EXPECT_EQ(Ancestry("A"), "A(B(A),Later,Later)");
  wex_Class* later = Define("Later");
  EXPECT_THAT(wex_FindClassFromID("A")->supertypes.subspan(1), testing::Each(later));
}

TEST(ObjectTypes, ARepeatedDefinitionMustAgree) {
  wex_Class* first = Define("T", {"S"}, 1);
  struct Case {
    const char *name = "T", *brand = nullptr, *singleton = nullptr, *supertype = "S";
    bool collectible = false;
    uint32_t methods = 1, supertypes = 1;
  };
  wex_Error err;
  const auto repeat = [&](const Case& c) {
    Lock lock(wex_otmu);
    return wex_DefineObjectType(c.name, c.brand, "T", c.singleton, true, c.collectible, "other words",
                                c.methods, c.supertypes, &c.supertype, &err);
  };
  EXPECT_EQ(repeat({.brand = ""}), first);
  EXPECT_THAT(err, Succeeded());
  EXPECT_EQ(wex_DocStringOfClass(first), nullptr);
  for (const Case& c :
       {Case{.name = "U"}, Case{.brand = "b"}, Case{.singleton = "sunrpc"}, Case{.supertype = "R"},
        Case{.collectible = true}, Case{.methods = 2}, Case{.supertypes = 0}}) {
    EXPECT_EQ(repeat(c), nullptr);
    EXPECT_THAT(err, Raised(wex_ET_internal, 27));
  }
}

TEST(ObjectTypes, TypesOfOneNameAreAllEnumerated) {
  wex_Class* first = Define("id1", {}, 0, "Name");
  wex_Class* second = Define("id2", {}, 0, "Name");
  EXPECT_EQ(wex_FindClassFromName("Name"), first);
  EXPECT_EQ(wex_FindClassFromID("id2"), second);
  std::vector<wex_Class*> seen;
  _wex_EnumerateClasses(
      [](wex_Class* type, void* rock) { static_cast<decltype(seen)*>(rock)->push_back(type); }, &seen);
  EXPECT_THAT(seen, testing::UnorderedElementsAre(first, second, wex_GetGcCallbackClass()));
}

TEST(ObjectTypes, MethodsAndExceptions) {
  wex_Class* type = Define("T", {}, 1);
  Lock lock(wex_otmu);
  const wex_Exception raised[] = {wex_DefineException("I", "Full", "value-id", Must()),
                                  wex_DefineException(nullptr, "IDL:I/Bare:1.0", nullptr, Must()), nullptr};
  EXPECT_STREQ(raised[0], "wex:I.Full");
  EXPECT_EQ(wex_DefineException(nullptr, "wex:I.Full", "another", Must()), raised[0]);
  EXPECT_STREQ(wex_TypeOfException(raised[0]), "value-id");
  EXPECT_EQ(wex_TypeOfException(raised[1]), nullptr);

  wex_Error err;
  const auto define = [&](uint32_t index, uint32_t exceptions) {
    return wex_DefineMethod(type, index, "M", 7, false, false, exceptions, raised, 1, nullptr, &err);
  };
  EXPECT_EQ(define(0, 3), nullptr);
  EXPECT_THAT(err, Raised(wex_ET_internal, 28));
  EXPECT_FALSE(wex_ObjectTypeDefined(type, &err));
  EXPECT_EQ(wex_FindMethodByID(type, UINT32_MAX), nullptr);
  EXPECT_EQ(define(1, 2), nullptr);
  EXPECT_THAT(err, Raised(wex_ET_bad_param));

  wex_Method* method = define(0, 2);
  ASSERT_EQ(wex_FindMethodByID(type, 7), method);
  EXPECT_TRUE(wex_ObjectTypeDefined(type, &err));
  EXPECT_EQ(define(0, 2), method);
  EXPECT_EQ(define(0, 1), nullptr);
  EXPECT_THAT(err, Raised(wex_ET_internal, 27));
  EXPECT_EQ(wex_ExceptionOfMethod(method, 0), nullptr);
  EXPECT_EQ(wex_ExceptionOfMethod(method, 2), raised[1]);
  EXPECT_EQ(wex_ExceptionOfMethod(method, 3), nullptr);

  EXPECT_FALSE(wex_DefineMethodArg(method, 1, "a", false, wex_arg_out, "id", &err));
  EXPECT_THAT(err, Raised(wex_ET_bad_param, 53));
  EXPECT_FALSE(method->returns_values);
  EXPECT_TRUE(wex_DefineMethodArg(method, 0, "a", false, wex_arg_out, "id", &err));
  EXPECT_TRUE(method->returns_values);
}

TEST(Ancestry, FindsTheOneMostSpecificType) {
  Define("S");
  Define("K1", {"S"});
  Define("K2", {"S"});
  Define("Alone");
  const std::pair<const char*, const char*> cases[] = {
      {"U1(S,K1(S),K2(S))", "none"},
      {"U2(S,X(K1))", "K1"},
      {"U3(X,Y(S))", "K1"},  // X is remembered from the string before
      {"U4(K2,Alone)", "none"},
      {"U5(wex:root-object-type)", "none"},
      {"U6(Alone,wex:root-object-type)", "Alone"},
      {"K2(Alone)", "K2"},
      {"U2(Alone)", "K1"},  // disagrees with what was recorded
      {"U7(X(Alone))", "K1"},
  };
  for (const auto& [ancestry, expected] : cases) EXPECT_EQ(Resolved(ancestry), expected) << ancestry;
  EXPECT_EQ(_wex_ClassOfUnknownTypeID("U2"), wex_FindClassFromID("K1"));
  EXPECT_EQ(_wex_ClassOfUnknownTypeID("X"), nullptr);
}

TEST(Ancestry, AnIdThatAPeerNamedCanBeDefinedLater) {
  Define("Base");
  ASSERT_EQ(Resolved("Top(Middle(Base))"), "Base");
  wex_Class* middle = Define("Middle", {"Base"});
  EXPECT_EQ(_wex_ClassOfUnknownTypeID("Top"), middle);
  Define("Top", {"Middle"});
  EXPECT_EQ(Resolved("Top"), "Top");
}

TEST(Ancestry, MalformedStringsLeaveNoTrace) {
  Define("S");
  for (const char* ancestry : {"", "(", ")", ",", "U(", "U()", "U(S", "U(S,)", "U(,S)", "U((S))", "U(V(S)S)"})
    EXPECT_EQ(Resolved(ancestry), "none") << ancestry;
  EXPECT_EQ(Resolved("U(V(S))"), "S");
}

TEST(Ancestry, CyclesDepthAndDiamondsAreHarmless) {
  Define("S");
  EXPECT_EQ(Resolved("A(A)"), "none");
  EXPECT_EQ(Resolved("B(C(B,S),B)"), "S");
  EXPECT_EQ(Resolved("D(E)"), "none");
  EXPECT_EQ(Resolved("E(D)"), "none");

  // Each level names the next one twice, so there are 2 to the kDepth paths.
  constexpr int kDepth = 5000;  // about as many as the longest string has room for
  const auto level = [](int i) { return 'n' + std::to_string(i); };
  std::string ladder;
  for (int i = 0; i <= kDepth; ++i) ladder += level(i) + '(';
  ladder += "S)";
  for (int i = kDepth; i > 0; --i) ladder += ',' + level(i) + ')';
  EXPECT_EQ(Resolved(ladder), "S");
}

TEST(Ancestry, WhatPeersHaveNamedIsNotRememberedWithoutLimit) {
  Define("S");
  ASSERT_EQ(Resolved("First(S)"), "S");
  EXPECT_EQ(Resolved(std::string(0x10000, 'x') + "(S)"), "none");
  EXPECT_NE(_wex_ClassOfUnknownTypeID("First"), nullptr);

  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Resolved(std::to_string(i) + std::string(1000, 'x') + "(S)"), "S");
  EXPECT_EQ(_wex_ClassOfUnknownTypeID("First"), nullptr);
  EXPECT_EQ(Resolved("First(S)"), "S");
  EXPECT_NE(_wex_ClassOfUnknownTypeID("First"), nullptr);
}

}  // namespace
}  // namespace wex::test
