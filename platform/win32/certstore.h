// The system certificate stores: CertOpenSystemStoreW and the calls that
// read, add and remove their certificates. Here "ROOT" holds the host's CA
// bundle (OpenSSL's default certificate file, or SSL_CERT_FILE), as Windows'
// holds its trusted roots; every other name opens an empty store. What a
// process adds stays in that process: the stores are not written back.
#pragma once

#include "platform/win32/win32.h"

#ifdef _WIN32

#include <wincrypt.h>

#else

using HCERTSTORE = void*;
using HCRYPTPROV_LEGACY = std::uintptr_t;

inline constexpr DWORD X509_ASN_ENCODING = 0x00000001;
inline constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000;

inline constexpr DWORD CERT_STORE_ADD_NEW = 1;
inline constexpr DWORD CERT_STORE_ADD_USE_EXISTING = 2;
inline constexpr DWORD CERT_STORE_ADD_REPLACE_EXISTING = 3;
inline constexpr DWORD CERT_STORE_ADD_ALWAYS = 4;

// HRESULTs, kept in the last error as Windows keeps them.
inline constexpr DWORD CRYPT_E_NOT_FOUND = 0x80092004;
inline constexpr DWORD CRYPT_E_EXISTS = 0x80092005;
inline constexpr DWORD CRYPT_E_ASN1_BADTAG = 0x8009310B;

struct CERT_INFO;

struct CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    CERT_INFO* pCertInfo;  // not kept here: always null
    HCERTSTORE hCertStore;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

HCERTSTORE CertOpenSystemStoreW(HCRYPTPROV_LEGACY provider, LPCWSTR subsystemProtocol);
BOOL CertCloseStore(HCERTSTORE store, DWORD flags);
// Each certificate in turn: null first, then the one returned before; null
// at the end with CRYPT_E_NOT_FOUND.
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous);
BOOL CertAddEncodedCertificateToStore(HCERTSTORE store, DWORD encodingType, const BYTE* encoded, DWORD size,
                                      DWORD disposition, PCCERT_CONTEXT* added);
// Removes the certificate from its store and frees the context.
BOOL CertDeleteCertificateFromStore(PCCERT_CONTEXT context);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context);

#endif  // _WIN32
