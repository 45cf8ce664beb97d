/* Calls a Greeter, over whichever protocol its handle names.
       greeter_client <handle> <name> */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "greeter.h"

static void SendRequest(wex_Call* call, wex_Object* greeter, const char* name, wex_Error* err) {
  wex_Server* server = wex_ServerOfObject(greeter);
  const uint32_t length = strlen(name);

  wex_EnterServer(server, greeter_type);
  uint32_t size = wex_SizeOfObjectID(call, greeter, /*discriminant=*/1, greeter_type, err);
  wex_ExitServer(server, greeter_type);
  if (Ok(err)) size += wex_SizeOfString(call, name, length, NAME_LIMIT, err);
  if (!Ok(err) || !wex_StartRequest(call, size, err)) return;

  wex_EnterServer(server, greeter_type); /* writing the object leaves it again */
  wex_OutputObjectID(call, greeter, /*discriminant=*/1, greeter_type, err);
  if (Ok(err)) wex_OutputString(call, name, length, NAME_LIMIT, err);
  if (Ok(err)) wex_FinishRequest(call, err);
}

/* Sends the request again for as long as the kernel says that it has moved the call to another connection. */
static wex_ProtocolException Exchange(wex_Call* call, wex_Object* greeter, const char* name, wex_Error* err) {
  wex_ProtocolException answer = wex_PE_Not;
  do {
    uint32_t exception;
    wex_Connection* opened; /* only a threaded runtime has to watch it */
    SendRequest(call, greeter, name, err);
    if (Ok(err)) answer = wex_GetReply(call, &exception, &opened, err);
  } while (err->type == wex_ET_transient && err->u.minor == 0);
  return answer;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <handle> <name>\n", argv[0]);
    return EXIT_FAILURE;
  }
  DefineGreeter();

  wex_Error err;
  wex_Object* greeter = wex_ObjectOfSBH(argv[1], greeter_type, &err);
  Check(&err, "reading the handle");
  wex_Server* server = wex_ServerOfObject(greeter);
  wex_DHolds(greeter, 1);
  wex_ExitServer(server, greeter_type);

  wex_Call call;
  wex_Connection* opened;
  wex_StartCall(&call, server, greeter_type, greet_method, language, /*passport=*/NULL, &opened, &err);
  Check(&err, "reaching the server");

  char* greeting = NULL;
  uint32_t length;
  const wex_ProtocolException answer = Exchange(&call, greeter, argv[2], &err);
  if (answer == wex_PE_Success) wex_InputString(&call, &greeting, &length, /*limit=*/0, &err);
  if (greeting) wex_ReplyRead(&call, &err);
  wex_FinishCall(&call, &err);
  Check(&err, "calling");

  if (!greeting) {
    fprintf(stderr, "the server answered %s\n", wex_PENames[answer]);
    return EXIT_FAILURE;
  }
  puts(greeting);
  wex_free(greeting);
  return EXIT_SUCCESS;
}
