/*
 * Defines the one Greeter type and its Greet method in the runtime, so that a program linking this
 * can name them through three globals. DefineGreeter must run before anything reads those globals,
 * and each of its fallible steps goes through Check, so it returns only when the whole type
 * stands.
 */
#include "greeter.h"

#include <stdio.h>
#include <stdlib.h>

wex_LanguageIndex language;
wex_Class* greeter_type;
wex_Method* greet_method;

void DefineGreeter(void) {
  wex_Error err;
  language = wex_RegisterLanguage("example");

  wex_AcquireMutex(wex_otmu);
  /* The counts promised here are filled in below: method_count 1 by the method at index 0, and
     that method's argument_count 1 by the argument at index 0. A second method would need a count
     of 2 and index 1. */
  greeter_type =
      wex_DefineObjectType("Example.Greeter", /*brand=*/NULL, "IDL:Example/Greeter:1.0",
                           /*singleton=*/NULL, /*optional=*/0, /*collectible=*/0,
                           /*documentation=*/NULL, /*method_count=*/1, /*supertype_count=*/0, NULL, &err);
  Check(&err, "defining the type");
  greet_method = wex_DefineMethod(greeter_type, /*index=*/0, "Greet", /*id=*/1, /*cacheable=*/0,
                                  /*asynchronous=*/0, /*exception_count=*/0, NULL, /*argument_count=*/1,
                                  wex_TypeID_wex_CString, &err);
  Check(&err, "defining the method");
  wex_DefineMethodArg(greet_method, /*index=*/0, "name", /*sibling=*/0, wex_arg_in, wex_TypeID_wex_CString,
                      &err);
  Check(&err, "defining the argument");
  wex_ReleaseMutex(wex_otmu);
}

wex_Boolean Ok(const wex_Error* err) { return err->type == wex_ET_success; }

/* Returns only on success, so callers may use the result of the checked step without another test. */
void Check(const wex_Error* err, const char* doing) {
  if (Ok(err)) return;
  fprintf(stderr, "%s: %s, raised at %s:%d\n", doing, wex_GetErrorTypeDetails(err->type)->name, err->file,
          err->line);
  exit(EXIT_FAILURE);
}
