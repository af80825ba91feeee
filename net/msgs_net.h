// Catalog group 3: network connections and TLS.
#pragma once

#include "support/base/errorid.h"

namespace MsgNet {
// The second number of each TARN_MSG counts the parameters in its text: 0 here, 1 for %host% in
// TcpConnectFailed, 3 in SslConnectFailed. It must change when a parameter is added or dropped.
// The last number is unique within this header, so a new message needs an unused one.
inline constexpr ErrorId TcpAcceptFailed = {TARN_MSG(3, 0, 38, 3, 11), "TCP connection accept failed."};
inline constexpr ErrorId TcpConnectFailed = {TARN_MSG(3, 1, 38, 3, 12), "TCP connect to %host% failed."};
inline constexpr ErrorId TcpListenFailed = {TARN_MSG(3, 1, 38, 3, 14), "TCP listen on %service% failed."};
inline constexpr ErrorId TcpRecvFailed = {TARN_MSG(3, 0, 38, 3, 15), "TCP receive failed."};
inline constexpr ErrorId TcpSendFailed = {TARN_MSG(3, 0, 38, 3, 16), "TCP send failed."};
inline constexpr ErrorId TcpRecvInterrupted = {TARN_MSG(3, 0, 38, 3, 21), "TCP receive interrupted by client."};
// The port travels in %service%, the same parameter name that TcpListenFailed uses.
inline constexpr ErrorId TcpPortOutOfRange = {TARN_MSG(3, 1, 38, 3, 22), "TCP port number %service% is out of range."};
// The client started SSL and the server did not; SslNoSsl below reports the opposite mix.
inline constexpr ErrorId SslMismatchNoSsl = {TARN_MSG(3, 0, 38, 3, 31),
                                             "Failed client SSL connection setup, server not using SSL."};
// The whole text is the parameter. AddrInfo::Lookup fills it with the system's description of the
// resolver error, so the host is not named unless the caller adds it.
inline constexpr ErrorId AddrLookupFailed = {TARN_MSG(3, 1, 38, 3, 37), "%errortext%"};
// The operation is a parameter, so one entry serves different waits. The limit must be given in
// seconds, whereas KeepAlive::PollInterval counts milliseconds.
inline constexpr ErrorId TcpMaxWaitExceeded = {TARN_MSG(3, 2, 38, 3, 39),
                                               "TCP %operation% exceeded maximum configured duration of %seconds% seconds."};
// Set in two places: by NetPortParser::IsValid for a comma in the host, and by NetEndPoint::Create
// when the address's family has no maker. Both pass the full address text, prefix included.
inline constexpr ErrorId PortNotValid = {TARN_MSG(4, 1, 38, 3, 70), "TARNPORT for this server is not valid: %tarnport%."};
}  // namespace MsgNet

// RPC layer: framing, connection and dispatch.
namespace MsgNet {
inline constexpr ErrorId RpcNotPartner = {TARN_MSG(3, 0, 38, 3, 90), "RpcTransport: partner is not a Tarnwick client/server."};
inline constexpr ErrorId RpcPartialRead = {TARN_MSG(3, 0, 38, 3, 91), "RpcTransport: partial message read"};
// Paired with RpcTooSmall; separate ids tell which end of the size range was missed.
inline constexpr ErrorId RpcTooBig = {TARN_MSG(4, 0, 38, 3, 92), "Rpc buffer too big to send!"};
inline constexpr ErrorId RpcReconnect = {TARN_MSG(4, 0, 38, 3, 93), "Can't connect an existing connection!"};
inline constexpr ErrorId RpcUnopened = {TARN_MSG(4, 0, 38, 3, 94), "Connection attempt on unopened rpc!"};
inline constexpr ErrorId RpcPartnerExited = {TARN_MSG(3, 0, 38, 3, 95), "Partner exited unexpectedly."};
inline constexpr ErrorId RpcUnregistered = {TARN_MSG(4, 1, 38, 3, 96), "Internal function '%function%' unregistered!"};
inline constexpr ErrorId RpcTooSmall = {TARN_MSG(4, 0, 38, 3, 98), "Rpc buffer too small to send!"};
// Number 97 stands after 98, so the last entry of a block does not show its highest number.
inline constexpr ErrorId RpcOperationFailed = {TARN_MSG(3, 1, 38, 3, 97), "Operation '%operation%' failed."};
}  // namespace MsgNet

// TLS: credentials, endpoint, transport, handshake and the server trust check.
namespace MsgNet {
// These numbers interleave with those of the blocks above: 25 to 29 fall between TcpPortOutOfRange
// (22) and SslMismatchNoSsl (31). Look through all three blocks before taking a free one.
inline constexpr ErrorId SslRecvFailed = {TARN_MSG(3, 0, 38, 3, 25), "SSL receive failed."};
inline constexpr ErrorId SslSendFailed = {TARN_MSG(3, 0, 38, 3, 26), "SSL send failed."};
inline constexpr ErrorId SslInvalid = {TARN_MSG(3, 1, 38, 3, 28), "Invalid operation for SSL on %service%."};
inline constexpr ErrorId SslCtxFailed = {TARN_MSG(3, 1, 38, 3, 29), "Fail create ctx on %service%."};
inline constexpr ErrorId SslLibraryInit = {TARN_MSG(4, 0, 38, 3, 32), "Failed to initialize SSL library."};
// The server expects SSL and the client came without it, so the second line of the text tells the
// user to add the prefix.
inline constexpr ErrorId SslNoSsl = {TARN_MSG(3, 0, 38, 3, 33),
    "Failed client connect, server using SSL.\nClient must add SSL protocol prefix to TARNPORT."};
// The file names are spelled out in the text, so it must be edited if the credential files are
// ever renamed.
inline constexpr ErrorId SslCredsMissing = {TARN_MSG(4, 0, 38, 3, 36),
    "Either privatekey.txt or certificate.txt files do not exist."};
inline constexpr ErrorId SslAcceptFailed = {TARN_MSG(3, 1, 38, 3, 38),
    "SSL connection accept failed %error%.\n\tClient must add SSL protocol prefix to TARNPORT."};
inline constexpr ErrorId SslNoPubKey = {TARN_MSG(4, 0, 38, 3, 40), "Unable to get public key for token generation."};
// One message covers both an unset variable and a value that is no usable directory.
inline constexpr ErrorId SslBadDir = {TARN_MSG(4, 0, 38, 3, 41),
    "TARNSSLDIR not defined or does not reference a valid directory."};
inline constexpr ErrorId SslDirNotSecure = {TARN_MSG(4, 0, 38, 3, 42),
    "TARNSSLDIR directory or key and certificate files not secure."};
inline constexpr ErrorId SslCertDates = {TARN_MSG(4, 0, 38, 3, 45), "Certificate date range invalid."};
inline constexpr ErrorId SslNoCredentials = {TARN_MSG(4, 0, 38, 3, 46), "SSL credentials do not exist."};
inline constexpr ErrorId SslNoExpiration = {TARN_MSG(3, 0, 38, 3, 47), "Failed to get certificate's expiration date."};
inline constexpr ErrorId SslVersion = {TARN_MSG(3, 1, 38, 3, 51), "SSL library must be at least version %sslversion%."};
inline constexpr ErrorId SslKeyType = {TARN_MSG(3, 0, 38, 3, 55), "Fail load key, not of type RSA/EC/ED25519/ED448."};
inline constexpr ErrorId SslProtocol = {TARN_MSG(3, 2, 38, 3, 56),
    "SSL protocol error (fix the TLS settings): %protocolHost%[\n\t    {%protocolError%}]."};
// Three certificate failures have their own ids: one that fails validation, one that is malformed,
// and a chain that fails (SslChainInvalid). The first two carry 4 as their first number, the chain
// 3.
inline constexpr ErrorId SslCertInvalid = {TARN_MSG(4, 0, 38, 3, 76), "Certificate failed validation."};
inline constexpr ErrorId SslCertMalformed = {TARN_MSG(4, 0, 38, 3, 77), "Certificate is malformed."};
// Shows both names, so the user can compare the certificate's subject with the address that was
// used.
inline constexpr ErrorId SslSubject = {TARN_MSG(3, 2, 38, 3, 78),
    "Certificate's subject (%subject%) doesn't match TARNPORT (%port%)."};
inline constexpr ErrorId SslChainInvalid = {TARN_MSG(3, 0, 38, 3, 79), "Certificate chain failed validation."};
inline constexpr ErrorId SslAcceptFailedReason = {TARN_MSG(3, 2, 38, 3, 80),
    "SSL connection accept failed %acceptFailedError% %failReason%."};
inline constexpr ErrorId SslAcceptTimeout = {TARN_MSG(3, 1, 38, 3, 81),
    "SSL connection accept failed (timeout) %acceptTimeoutError%."};
// The host parameter has a different name in each of these three messages: %hostFailed% here,
// %hostTimeout% in SslConnectTimeout and %hostEOF% in SslEof. Code that sets or reads it by name
// must use the matching one.
inline constexpr ErrorId SslConnectFailed = {TARN_MSG(3, 3, 38, 3, 82),
    "SSL connect to %hostFailed% failed %connectFailedError%[ {%failReason%}]."};
inline constexpr ErrorId SslConnectTimeout = {TARN_MSG(3, 1, 38, 3, 83), "SSL connect to %hostTimeout% timed out."};
inline constexpr ErrorId SslEof = {TARN_MSG(3, 1, 38, 3, 84), "SSL received EOF from %hostEOF%, closing connection."};
// For a server whose key is not yet known. It takes the same three parameters as TrustChanged
// (%host%, %key% and %cmd%), so the two can be filled alike.
inline constexpr ErrorId TrustNotEstablished = {TARN_MSG(3, 3, 38, 3, 100),
    "The authenticity of '%host%' can't be established,\n"
    "this may be your first attempt to connect to this TARNPORT.\n"
    "The fingerprint for the key sent to your client is\n"
    "%key%[\nTo allow connection use the '%cmd%' command.]"};
// For a key that differs from the one expected. The adjacent literals join into one string, so
// each line break has to be written as \n.
inline constexpr ErrorId TrustChanged = {TARN_MSG(3, 3, 38, 3, 101),
    "******* WARNING TARNPORT IDENTIFICATION HAS CHANGED! *******\n"
    "It is possible that someone is intercepting your connection\n"
    "to the Tarnwick TARNPORT '%host%'\n"
    "If this is not a scheduled key change, then you should contact\n"
    "your Tarnwick administrator.\n"
    "The fingerprint for the mismatched key sent to your client is\n"
    "%key%[\nTo allow connection use the '%cmd%' command.]"};
}  // namespace MsgNet
