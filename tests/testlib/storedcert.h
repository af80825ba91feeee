// A certificate added to a system certificate store for as long as the
// object lives: a root the test's client is to trust, as a user or an
// administrator adds one.
#pragma once

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "platform/win32/certstore.h"

namespace testlib {

class StoredCertificate {
public:
    // Adds the first certificate of a PEM file (host path) to the store.
    StoredCertificate(const WCHAR* storeName, const std::string& pemFile)
    {
        BIO* in = BIO_new_file(pemFile.c_str(), "r");
        X509* cert = in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(in);
        unsigned char* der = nullptr;
        int size = cert ? i2d_X509(cert, &der) : 0;
        X509_free(cert);
        store = CertOpenSystemStoreW(0, storeName);
        EXPECT_TRUE(store && size > 0) << pemFile;
        if (store && size > 0) {
            EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, static_cast<DWORD>(size),
                                                         CERT_STORE_ADD_NEW, &added))
                << GetLastError();
        }
        OPENSSL_free(der);
    }
    ~StoredCertificate()
    {
        if (added)
            CertDeleteCertificateFromStore(added);
        if (store)
            CertCloseStore(store, 0);
    }
    StoredCertificate(const StoredCertificate&) = delete;
    StoredCertificate& operator=(const StoredCertificate&) = delete;

private:
    HCERTSTORE store = nullptr;
    PCCERT_CONTEXT added = nullptr;
};

}  // namespace testlib
