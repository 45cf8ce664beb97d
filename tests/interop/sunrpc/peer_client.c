/* Calls peer.x at the given port of 127.0.0.1, and prints a line for each call. */
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>

#include "peer.h"

enum { kLargeSize = 100001, kUnknownProcedure = 9 };

static CLIENT* Connect(const char* port, rpcprog_t program) {
  /* A nonzero port keeps clnttcp_create from asking a port mapper for one. */
  struct sockaddr_in address = {AF_INET, htons(atoi(port)), {htonl(INADDR_LOOPBACK)}};
  int socket = RPC_ANYSOCK;
  CLIENT* client = clnttcp_create(&address, program, FIRST, &socket, 0, 0);
  if (!client) exit(1);
  return client;
}

/* A stub returns NULL when its call fails. Exiting here lets the callers dereference the result
   unchecked. */
static void* Result(CLIENT* client, void* result) {
  if (result) return result;
  clnt_perror(client, "call");
  exit(1);
}

static void CallWithValues(CLIENT* client) {
  const mixed* bumped = Result(client, bump_1(&(mixed){1, 2.5, "odd", -3, 1ULL << 40}, client));
  printf("%u %g %s %d %llu\n", bumped->flag, bumped->weight, bumped->label, bumped->small,
         (unsigned long long)bumped->large);

  /* The list 3, 2, 1 goes out and its tail comes back, printed as "2 1". */
  list items = &(node){3, &(node){2, &(node){1, NULL}}};
  for (items = *(list*)Result(client, tail_1(&items, client)); items; items = items->rest)
    printf("%d%c", items->item, items->rest ? ' ' : '\n');

  static char bytes[kLargeSize];
  /* The pattern repeats after 251 bytes, which is no power of two, so a block misplaced by 4096
     bytes, say, does not match. */
  for (int i = 0; i < kLargeSize; ++i) bytes[i] = (char)(i % 251);
  const octets* reversed = Result(client, reverse_1(&(octets){kLargeSize, bytes}, client));
  u_int matching = 0;
  for (u_int i = 0; i < reversed->octets_len && i < kLargeSize; ++i)
    matching += reversed->octets_val[i] == bytes[kLargeSize - 1 - i];
  printf("%u of %u\n", matching, reversed->octets_len);
}

static void CallUnknown(CLIENT* client, rpcproc_t procedure) {
  /* The step through void (*)(void) converts between unlike function types without a cast warning. */
  const xdrproc_t nothing = (xdrproc_t)(void (*)(void))xdr_void;
  const enum clnt_stat status =
      clnt_call(client, procedure, nothing, NULL, nothing, NULL, (struct timeval){30});
  puts(status == RPC_PROCUNAVAIL ? "no such procedure" : status == RPC_PROGUNAVAIL ? "no such program" : "?");
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  CLIENT* client = Connect(argv[1], PEER);
  CallWithValues(client);
  CallUnknown(client, kUnknownProcedure);
  /* BUMP exists in PEER, so with the next program number only the program can be refused. */
  CallUnknown(Connect(argv[1], PEER + 1), BUMP);

  /* 65536 and 70000 do not fit in 16 bits. Cut off they would read 0 and 4464, but the test
     expects 65534 for both. */
  client->cl_auth = authunix_create("abc", 100, 65536, 2, (gid_t[]){10, 70000});
  puts(*(text*)Result(client, who_1(NULL, client)));
  return 0;
}
