/* Serves peer.x on 127.0.0.1 without a port mapper, and prints the port. */
#include <arpa/inet.h>
#include <stdio.h>

#include "peer.h"

void peer_1(struct svc_req* request, SVCXPRT* transport);

/* The decoded argument is changed in place and doubles as the result, which the dispatcher encodes
   before it frees the argument. */
mixed* bump_1_svc(mixed* value, struct svc_req* request) {
  ++value->flag;
  ++value->weight;
  ++value->small;
  ++value->large;
  return value;
}

/* The result points into the argument, and an empty list is its own tail. */
list* tail_1_svc(list* items, struct svc_req* request) { return *items ? &(*items)->rest : items; }

octets* reverse_1_svc(octets* bytes, struct svc_req* request) {
  /* The ends are swapped until they meet; of an odd count the middle byte stays. */
  for (char *low = bytes->octets_val, *high = low + bytes->octets_len - 1; low < high; ++low, --high) {
    const char kept = *low;
    *low = *high;
    *high = kept;
  }
  return bytes;
}

text* who_1_svc(void* nothing, struct svc_req* request) {
  /* Static, because the dispatcher reads the result after the return. */
  static char buffer[1024];
  static text result = buffer;
  buffer[0] = '\0';
  /* Only an AUTH_SYS credential has authunix_parms behind rq_clntcred. */
  if (request->rq_cred.oa_flavor != AUTH_SYS) return &result;
  const struct authunix_parms* caller = (const struct authunix_parms*)request->rq_clntcred;
  char* end = buffer + sprintf(buffer, "%u %u %s", caller->aup_uid, caller->aup_gid, caller->aup_machname);
  for (u_int i = 0; i < caller->aup_len; ++i) end += sprintf(end, " %u", caller->aup_gids[i]);
  return &result;
}

int main(void) {
  /* Port 0 lets the system choose, and getsockname then writes the chosen port into address. */
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t size = sizeof address;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (bind(listener, (struct sockaddr*)&address, size) || listen(listener, SOMAXCONN) ||
      getsockname(listener, (struct sockaddr*)&address, &size))
    return 1;
  SVCXPRT* transport = svc_vc_create(listener, 0, 0);
  /* Protocol 0 registers peer_1 in this process only and leaves the port mapper out. */
  if (!transport || !svc_register(transport, PEER, FIRST, peer_1, 0)) return 1;
  printf("%u\n", ntohs(address.sin_port));
  /* svc_run does not normally return, so a port number left in the buffer of a pipe would not
     reach the reader. */
  fflush(stdout);
  svc_run();
  return 1;
}
