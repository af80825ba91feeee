// The trusted roots of the system certificate stores, for an OpenSSL context.
#pragma once

#include <openssl/types.h>

namespace sslutil {

// Adds the certificates of the system stores "ROOT" and "CA" to `trusted`;
// returns how many were new. Only a self-signed one anchors a chain; the
// others serve to build chains up to one.
int AddSystemStores(X509_STORE* trusted);

}  // namespace sslutil
