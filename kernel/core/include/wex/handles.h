/* The records and small values that the kernel's other headers pass around. */
#ifndef WEX_HANDLES_H
#define WEX_HANDLES_H

#include <wex/errors.h>

/* A 32-bit enumeration that may also hold values it has no name for, such as a peer might send. */
#ifdef __cplusplus
#define WEX_ENUM(name) enum name : uint32_t
#else
#define WEX_ENUM(name)   \
  typedef uint32_t name; \
  enum
#endif

/* The kernel's own records, opaque to a runtime. */
typedef struct wex_Batcher wex_Batcher;
typedef struct wex_Class wex_Class;
typedef struct wex_Connection wex_Connection;
typedef struct wex_Method wex_Method;
typedef struct wex_Object wex_Object;
typedef struct wex_Passport wex_Passport;
typedef struct wex_Pipeline wex_Pipeline;
typedef struct wex_Port wex_Port;
typedef struct wex_Serializer wex_Serializer;
typedef struct wex_Server wex_Server;

typedef struct wex_Call wex_Call;
typedef struct wex_Protocol wex_Protocol;
typedef struct wex_Transport wex_Transport;
typedef struct wex_Type wex_Type;

/* A language's place in the kernel's tables; 0 is the kernel's own. */
typedef uint32_t wex_LanguageIndex;
#define WEX_MAX_LANGUAGES 5

/* A whole message in memory; the bytes are the holder's. */
typedef struct wex_Message {
  uint8_t* bytes;
  uint32_t length;
} wex_Message;

/* A self-describing typed value, which owns its bytes. */
typedef struct wex_Pickle {
  uint32_t length;
  uint8_t* bytes;
} wex_Pickle;

/* Sixteen bytes that the kernel carries without looking into them. */
typedef struct wex_LongReal {
  uint8_t bytes[16];
} wex_LongReal;

/* A character set by its IANA MIBenum. */
WEX_ENUM(wex_Charset){
    wex_charset_any = 0,     wex_charset_ascii = 3,   wex_charset_latin1 = 4,     wex_charset_utf8 = 106,
    wex_charset_ucs2 = 1000, wex_charset_ucs4 = 1001, wex_charset_unicode = 1010,
};

/* How a call ended, as far as the protocol can tell. With Not, the error record holds the failure. */
WEX_ENUM(wex_ProtocolException){
    wex_PE_Success,
    wex_PE_NoSuchClassAtServer,
    wex_PE_ClassVersionMismatch,
    wex_PE_NoSuchMethodOnClass,
    wex_PE_GarbageArguments,
    wex_PE_Unknown,
    wex_PE_LostConnection,
    wex_PE_RequestRejected,
    wex_PE_RequestTimeout,
    wex_PE_Not,
};

/* The outcome of beginning a message on a transport, or of reading its header. */
WEX_ENUM(wex_ReadHeaderResultCode){
    wex_header_ok,      /* begun; read */
    wex_header_eof,     /* the stream has ended */
    wex_header_no_msg,  /* nothing is ready now */
    wex_header_error,   /* the error record says what */
    wex_header_handled, /* the protocol dealt with the message itself: read the next header */
};

#endif
