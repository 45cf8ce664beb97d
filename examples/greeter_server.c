/* Exports one Greeter, prints its handle, and serves it from the kernel's main loop.
       greeter_server <protocol info> <transport layer>...
   as in: sunrpc sunrpcrm tcp_127.0.0.1_0, or: iiop_1_0_1 tcp_127.0.0.1_0 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "greeter.h"

static void SendGreeting(wex_Call* call, const char* name, wex_Error* err) {
  char* greeting = wex_Strcat3E("Hello, ", name, "!", err);
  if (!greeting) return;
  const uint32_t length = strlen(greeting);
  uint32_t size = wex_BeginSizingReply(call, /*exceptions_possible=*/0, err);
  if (Ok(err)) size += wex_SizeOfString(call, greeting, length, /*limit=*/0, err);
  if (Ok(err)) wex_BeginReply(call, /*exceptions_possible=*/0, size, err);
  if (Ok(err)) wex_OutputString(call, greeting, length, /*limit=*/0, err);
  if (Ok(err)) wex_FinishReply(call, err);
  wex_free(greeting);
}

static void GreetStub(wex_Call* call, wex_Error* err) {
  wex_Object* target = NULL;
  wex_InputObjectID(call, &target, /*discriminant=*/1, greeter_type, err);
  if (!target) return;
  wex_ExitServer(wex_ServerOfObject(target), greeter_type);

  char* name = NULL;
  uint32_t length = 0;
  wex_InputString(call, &name, &length, NAME_LIMIT, err);
  if (Ok(err) && wex_RequestRead(call, err)) SendGreeting(call, name, err);
  wex_free(name);
}

/* False when the connection has ended. Whatever goes wrong, wex_FinishCall answers the client. */
static wex_Boolean ServeRequest(wex_Connection* connection) {
  wex_Call call;
  wex_Boolean initialised;
  wex_Class* type;
  wex_Method* method;
  uint32_t serial;
  wex_Error err;
  const wex_ReceiveResult result =
      wex_ReceiveRequest(&call, &initialised, connection, &type, &method, &serial, &err);
  if (result == wex_receive_request && method == greet_method) GreetStub(&call, &err);
  if (initialised) wex_FinishCall(&call, &err);
  wex_FreeErrp(&err);
  return result != wex_receive_quit;
}

typedef struct Client {
  wex_Connection* connection;
  wex_Boolean ready, serving;
} Client;

/* The handler is off while a request is served. Setting it again runs it at once if the next request is
   waiting; that run only leaves word for the loop, so that a busy client cannot deepen the stack. */
static void OnInput(void* rock) {
  Client* client = rock;
  wex_Error err;
  client->ready = 1;
  if (client->serving) return;
  for (client->serving = 1; client->ready;) {
    client->ready = 0;
    wex_SetConnectionInputHandler(client->connection, NULL, NULL, &err);
    if (!ServeRequest(client->connection)) {
      wex_DoneServingConnection(client->connection, &err);
      free(client);
      return;
    }
    wex_SetConnectionInputHandler(client->connection, OnInput, client, &err);
  }
  client->serving = 0;
}

static void OnConnectionRequest(void* port) {
  wex_Error err;
  wex_Boolean closed;
  wex_Connection* connection = wex_HandleNewConnection(port, &closed, &err);
  wex_FreeErrp(&err);
  if (!connection) return;
  Client* client = calloc(1, sizeof *client);
  if (!client) exit(EXIT_FAILURE);
  client->connection = connection;
  OnInput(client);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <protocol info> <transport layer>...\n", argv[0]);
    return EXIT_FAILURE;
  }
  DefineGreeter();

  wex_Error err;
  wex_Server* server = wex_CreateTrueServer(wex_InventID(), /*table=*/NULL, language, &err);
  Check(&err, "making the server");
  wex_Object* greeter = wex_FindOrCreateTrueObject("greeter", server, greeter_type, /*lso=*/"a greeter");
  wex_ExitServer(server, wex_rootClass);

  wex_Port* port = wex_CreatePort(server, argv[1], (wex_TransportInfo)&argv[2], /*passport=*/NULL, &err);
  Check(&err, "opening the port");
  wex_SetConnectionRequestHandler(port, OnConnectionRequest, port, &err);
  Check(&err, "listening");

  wex_EnterServer(server, greeter_type);
  puts(wex_SBHOfObject(greeter));
  wex_ExitServer(server, greeter_type);
  fflush(stdout);

  wex_Boolean stop;
  wex_RunMainLoop(&stop);
}
