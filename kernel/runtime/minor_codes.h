// The minor codes of the standard error types. Callers and peers see them, so the values are fixed.
// The minor code of no_memory is the size that was asked for.
#pragma once

#include <cstdint>

namespace wex::bad_param_minor {
inline constexpr uint32_t kInvalid = 0;            // an argument that makes no sense here
inline constexpr uint32_t kKernelMethod = 1;       // one of the kernel's own methods called on a true server
inline constexpr uint32_t kAsyncUnreliable = 2;    // an asynchronous method over a transport that may lose it
inline constexpr uint32_t kTooLate = 3;            // a lock technique offered after locks came into use
inline constexpr uint32_t kNoSbh = 4;              // an object whose string binding handle cannot be formed
inline constexpr uint32_t kTransportInfo = 5;      // missing, or unfit for the protocol
inline constexpr uint32_t kProtocolInfo = 6;       // missing, malformed, or of an unsupported version
inline constexpr uint32_t kTypeId = 7;             // a type id that cannot be taken apart or looked up
inline constexpr uint32_t kNoObject = 8;           // no object, or no such method, where one is required
inline constexpr uint32_t kNoUrl = 10;             // an object without a URL
inline constexpr uint32_t kServerIdInUse = 11;     // a true server with an id that is taken
inline constexpr uint32_t kDefaultedHost = 12;     // connecting to a host that only stands for this machine
inline constexpr uint32_t kBadAddress = 13;        // the socket library refused an address argument
inline constexpr uint32_t kNotASocket = 14;        // the descriptor is no socket of the right kind
inline constexpr uint32_t kTooLong = 15;           // a value to be written exceeds its limit
inline constexpr uint32_t kDiscriminantKind = 16;  // a kind that cannot discriminate a union
inline constexpr uint32_t kNull = 17;              // a required argument is missing
inline constexpr uint32_t kNoHostHeader = 18;      // an HTTP/1.1 request that names no host
inline constexpr uint32_t kBufferSize = 20;        // the buffer is too small, or of the wrong length
inline constexpr uint32_t kEmbeddedNul = 21;       // a NUL within a string's length
inline constexpr uint32_t kThreading = 22;         // needs threads where there are none, or the reverse
inline constexpr uint32_t kTypeConstraint = 23;    // a value whose type lies outside the constraint
inline constexpr uint32_t kNotAUnion = 40;         // the type is of another kind
inline constexpr uint32_t kArmIndex = 41;          // not below the union's count of arms
inline constexpr uint32_t kNotARecord = 44;        // the type is of another kind
inline constexpr uint32_t kFieldIndex = 45;        // not below the record's count of fields
inline constexpr uint32_t kNotAnEnumeration = 46;  // the type is of another kind
inline constexpr uint32_t kElementIndex = 47;      // not below the enumeration's count of elements
inline constexpr uint32_t kUnknownTypes = 49;      // none of a pickle's type ids is registered
inline constexpr uint32_t kArgumentIndex = 53;     // not below the method's count of arguments
inline constexpr uint32_t kIdentityTypeRegistered = 58;  // an identity type of that name exists
inline constexpr uint32_t kCharCodeSet = 61;             // the stream's narrow code set is not supported
inline constexpr uint32_t kCodeSetMismatch = 62;         // the text's code set is not the stream's
inline constexpr uint32_t kSerializerServer = 64;        // a serializer made for another server
inline constexpr uint32_t kDuplicateIdentity = 65;       // the passport has an identity of that type
inline constexpr uint32_t kSerializerBusy = 66;          // in use, and there is no other thread to wait for
inline constexpr uint32_t kCharacterTooWide = 67;        // a character beyond 16 bits
inline constexpr uint32_t kSerializerUnreliable = 70;    // a serializer over an unreliable transport
inline constexpr uint32_t kMuxEndpoint = 71;     // a w3mux endpoint that is missing or of the wrong locality
inline constexpr uint32_t kMuxChannel = 72;      // a w3mux channel number that is too large
inline constexpr uint32_t kNotCollectible = 73;  // the object's type is not collectible
inline constexpr uint32_t kNotTrueObject = 74;   // the object is a surrogate
}  // namespace wex::bad_param_minor

namespace wex::imp_limit_minor {
inline constexpr uint32_t kCacheFull = 0;          // a connection's cache has no index left
inline constexpr uint32_t kFieldTooSmall = 0;      // a length or an index that a header has no room for
inline constexpr uint32_t kIdentityTypes = 4;      // the table of identity types is full
inline constexpr uint32_t kUnionArms = 6;          // more arms than the encoding can count
inline constexpr uint32_t kDiscriminantWidth = 7;  // a discriminant or a header's number is too wide
inline constexpr uint32_t kPickleFormat = 9;       // a pickle format that is not supported
inline constexpr uint32_t kCharset = 11;           // a character set that cannot be carried or converted
}  // namespace wex::imp_limit_minor

namespace wex::comm_failure_minor {
inline constexpr uint32_t kSocketType = 0;      // the system has no such protocol
inline constexpr uint32_t kBadAddress = 1;      // the address cannot be bound or reached
inline constexpr uint32_t kConnectRefused = 2;  // nobody listens there
inline constexpr uint32_t kTimeout = 3;         // no answer in time
inline constexpr uint32_t kConnectFailed = 5;   // for any other reason
inline constexpr uint32_t kEndOfStream = 6;     // the stream ended inside a message
inline constexpr uint32_t kProtocolSync = 7;    // the place in the peer's stream of messages is lost
inline constexpr uint32_t kNotBoundaried = 8;   // the protocol needs message boundaries
inline constexpr uint32_t kConnectionLost = 9;  // the connection broke or was closed
}  // namespace wex::comm_failure_minor

namespace wex::inv_objref_minor {
inline constexpr uint32_t kMalformed = 1;            // a profile, URL or cached reference that does not read
inline constexpr uint32_t kContactInfo = 2;          // malformed or missing
inline constexpr uint32_t kUnknownProtocol = 4;      // the protocol info names no registered protocol
inline constexpr uint32_t kProtocolInfo = 5;         // not one that serves here
inline constexpr uint32_t kTransportInfo = 6;        // malformed
inline constexpr uint32_t kUnknownTransport = 7;     // the transport info names no registered transport
inline constexpr uint32_t kTransportLayer = 8;       // a layer that its transport cannot use
inline constexpr uint32_t kServerId = 9;             // missing, malformed, or of no server to be had
inline constexpr uint32_t kInstanceHandle = 10;      // missing, malformed, or of no object to be had
inline constexpr uint32_t kTypeId = 11;              // the most specific type id is missing or malformed
inline constexpr uint32_t kUnknownType = 12;         // the surrogate's type cannot be determined
inline constexpr uint32_t kNil = 13;                 // no object where the type is not optional
inline constexpr uint32_t kScheme = 14;              // missing or not registered
inline constexpr uint32_t kBadUrl = 16;              // the text does not follow its scheme
inline constexpr uint32_t kConnectFailed = 17;       // the server cannot be reached
inline constexpr uint32_t kServerClosed = 18;        // the server is closed or has no object table
inline constexpr uint32_t kNoSuchObject = 20;        // the true server does not have it
inline constexpr uint32_t kSingletonExists = 21;     // the server has an object of that singleton type
inline constexpr uint32_t kWrongType = 22;           // the object is not of the static type
inline constexpr uint32_t kRelocationLoop = 25;      // one call was relocated too often
inline constexpr uint32_t kConcurrentProtocol = 26;  // a serializer over a protocol of concurrent requests
inline constexpr uint32_t kNameNotFound = 27;        // the name service's NotFound
inline constexpr uint32_t kNameCannotProceed = 28;   // the name service's CannotProceed
inline constexpr uint32_t kNameInvalid = 29;         // the name service's InvalidName
}  // namespace wex::inv_objref_minor

namespace wex::internal_minor {
inline constexpr uint32_t kInvalidMutex = 0;        // the lock technique refused its argument
inline constexpr uint32_t kBroken = 1;              // the kernel's own records disagree
inline constexpr uint32_t kUnhandled = 2;           // an error that the step had no reason to expect
inline constexpr uint32_t kErrno = 3;               // an unexpected failure of the system
inline constexpr uint32_t kBufferRequest = 4;       // more bytes than a transport buffer guarantees
inline constexpr uint32_t kPeerInfoTooLong = 5;     // for the reply cache
inline constexpr uint32_t kBadKind = 6;             // a type kind that has no place here
inline constexpr uint32_t kUnexpected = 7;          // an answer or a result that cannot be used
inline constexpr uint32_t kBadLocks = 8;            // bad_locks, as a CORBA exception
inline constexpr uint32_t kBrokenLocks = 9;         // broken_locks for CORBA, or no lock can be made
inline constexpr uint32_t kNoMessageToEnd = 12;     // ending a message when none is open
inline constexpr uint32_t kWrongDirection = 13;     // ending output during an input message
inline constexpr uint32_t kMessageOpen = 14;        // beginning a message when one is open
inline constexpr uint32_t kOutsideMessage = 15;     // reading or writing outside a message of that direction
inline constexpr uint32_t kBytesDropped = 16;       // a message was ended with input unread
inline constexpr uint32_t kTransportMisfit = 17;    // a transport lacks the room or the properties needed
inline constexpr uint32_t kInputPending = 18;       // reading or waiting with buffered input unread
inline constexpr uint32_t kNotBoundaried = 19;      // a message operation on a transport without boundaries
inline constexpr uint32_t kCannotResend = 20;       // the transport cannot send a whole message again
inline constexpr uint32_t kNoHostName = 24;         // this machine has no name
inline constexpr uint32_t kNoHostAddress = 25;      // this machine's name has no address
inline constexpr uint32_t kInputOnly = 26;          // output on a transport that can only be read
inline constexpr uint32_t kTypeMismatch = 27;       // a definition that contradicts an earlier one
inline constexpr uint32_t kTypeIncomplete = 28;     // a method or an exception is missing
inline constexpr uint32_t kDuplicateTypeName = 30;  // two type ids under one name
inline constexpr uint32_t kForkTechSet = 31;        // a second fork technique
inline constexpr uint32_t kThreadStart = 34;        // the thread could not be started
inline constexpr uint32_t kNoInputHandler = 37;     // the transport cannot take an input handler
inline constexpr uint32_t kCheck = 38;              // a failed consistency check
inline constexpr uint32_t kBadPickleCall = 40;      // the call is not set up for a pickle
inline constexpr uint32_t kNoTransport = 42;        // a mooring gave neither a transport nor an error
inline constexpr uint32_t kMuxChannelInUse = 43;    // the w3mux channel's number or name is taken
inline constexpr uint32_t kMuxCredit = 44;          // a w3mux credit too large for its field
}  // namespace wex::internal_minor

namespace wex::marshal_minor {
inline constexpr uint32_t kEndOfMessage = 0;        // the message is shorter or longer than its contents
inline constexpr uint32_t kWrongServer = 1;         // the discriminant belongs to another server
inline constexpr uint32_t kBadDiscriminant = 2;     // a value that matches no arm or element
inline constexpr uint32_t kBadTypeKind = 3;         // a type kind that cannot be carried
inline constexpr uint32_t kWrongLength = 4;         // a vector or string of another length than it must have
inline constexpr uint32_t kTooLong = 5;             // a length or count above its limit
inline constexpr uint32_t kBadVersion = 7;          // an unknown version, format or type code
inline constexpr uint32_t kBadNumber = 8;           // a number that does not read
inline constexpr uint32_t kEmptyPickle = 11;        // a pickle too short to hold anything
inline constexpr uint32_t kUnknownType = 12;        // a type id or name that identifies nothing
inline constexpr uint32_t kBadMessage = 14;         // a message of the wrong type, or with a malformed header
inline constexpr uint32_t kBadUtf8 = 15;            // bytes that do not decode to the announced characters
inline constexpr uint32_t kNoCharset = 16;          // a string whose character set nobody can tell
inline constexpr uint32_t kBadExceptionIndex = 20;  // no exception of the method
inline constexpr uint32_t kBadEnumValue = 21;       // no element of the enumeration
inline constexpr uint32_t kGarbageArguments = 22;   // the peer could not read the arguments
inline constexpr uint32_t kBadEscape = 23;          // a malformed percent escape
}  // namespace wex::marshal_minor

namespace wex::bad_typecode_minor {
inline constexpr uint32_t kUnknown = 0;  // the type is not known at the other end, or has no kind
}  // namespace wex::bad_typecode_minor

namespace wex::bad_operation_minor {
inline constexpr uint32_t kNoSuchMethod = 0;  // the type has no such method
}  // namespace wex::bad_operation_minor

namespace wex::no_resources_minor {
inline constexpr uint32_t kNoDescriptors = 0;     // the system has no descriptor to give
inline constexpr uint32_t kNoBuffers = 2;         // the system is out of buffer space
inline constexpr uint32_t kDescriptorBudget = 3;  // the kernel's own budget is spent
inline constexpr uint32_t kMuxSessions = 4;       // no w3mux session could be set up
inline constexpr uint32_t kMuxChannels = 5;       // no w3mux channel is free
inline constexpr uint32_t kMainLoop = 6;          // the main loop refused a source
inline constexpr uint32_t kMuxAtoms = 7;          // no w3mux atom is free
}  // namespace wex::no_resources_minor

namespace wex::transient_minor {
inline constexpr uint32_t kRetry = 0;  // the call was set up again and its request must be sent anew
}  // namespace wex::transient_minor
