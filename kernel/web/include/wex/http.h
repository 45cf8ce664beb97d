/* The "http" protocol and "http:" URLs.

   The protocol carries calls between kernels, over the protocol infos "http_1_0", "http_1_0p" (persistent)
   and "http_1_1". It also speaks to ordinary web servers and clients, through objects of the resource type,
   which a runtime defines with this shape:

     GET, HEAD, POST (request) -> response
     request:  record of URI string, sequence of header, optional sequence of byte
     response: record of status enumeration, sequence of header, optional sequence of byte
     header:   record of name string, optional string

   A URL is a reference to such an object, whose instance handle is the URL's path; its fragment is not sent.
   Of a request's URI only what follows the path is sent, and nothing of it after a redirection, which asks
   for the Location's path and query. WEX_HTTP_PROXY_INFO, as "host:port", names a proxy for all URLs.

   Where the other protocols always allocate what wex_InputBytes reads, this one may fill a buffer that it
   finds in `*bytes`: it does when a limit tells the buffer's size and the message the run's length. */
#ifndef WEX_HTTP_H
#define WEX_HTTP_H

#include <wex/handles.h>

#define WEX_HTTP_RESOURCE_TYPE_ID "wex:Wex_Http_1_0_resource_object"

/* Both settings are read without a lock: set them before calls begin. */

/* The protocol info with which URLs are reached; "http_1_0p" at first. The text stays the runtime's. */
WEX_API const char* wex_http_default_scheme;
/* When set, a call between kernels over HTTP/1.0 without persistence closes its connection as it ends. */
WEX_API wex_Boolean wex_http_force_close_on_wex_1_0;

/* A new text; or NULL with success, for no object or for one whose first contact is not HTTP straight over
   TCP; or NULL with bad_param for one whose instance handle is not a path. The caller holds no lock. */
WEX_API char* wex_URLOfObject(wex_Object* object, wex_Error* err);

#endif
