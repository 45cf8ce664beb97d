/* What the server and the client share: the object type
       interface Greeter { string Greet(in string<256> name); }; */
#ifndef GREETER_H
#define GREETER_H

#include <wex/wex.h>

/* Part of the type: a protocol may encode a count by its limit. */
#define NAME_LIMIT 256

extern wex_LanguageIndex language;
extern wex_Class* greeter_type;
extern wex_Method* greet_method;

/* Sets the three variables above. */
void DefineGreeter(void);

wex_Boolean Ok(const wex_Error* err);

/* Ends the program if `err` holds a failure. */
void Check(const wex_Error* err, const char* doing);

#endif
