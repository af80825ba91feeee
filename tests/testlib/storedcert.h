// A certificate added to a system certificate store for as long as the
// object lives: a root the test's client is to trust, as a user or an
// administrator adds one.
#pragma once

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/certstore.h"

namespace testlib {

class StoredCertificate {
public:
    // Adds the first certificate of a PEM file (host path) to the store. The
    // store is closed at once: Wine's registry stores write their changes
    // back then, and only then does another open see them.
    StoredCertificate(const WCHAR* storeName, const std::string& pemFile) : name(storeName)
    {
        BIO* in = BIO_new_file(pemFile.c_str(), "r");
        X509* cert = in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(in);
        unsigned char* bytes = nullptr;
        int size = cert ? i2d_X509(cert, &bytes) : 0;
        X509_free(cert);
        EXPECT_GT(size, 0) << pemFile;
        if (size > 0)
            der.assign(bytes, bytes + size);
        OPENSSL_free(bytes);
        HCERTSTORE store = CertOpenSystemStoreW(0, name);
        EXPECT_NE(store, nullptr) << GetLastError();
        if (store && !der.empty()) {
            added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW, nullptr);
            EXPECT_TRUE(added) << GetLastError();
        }
        if (store)
            CertCloseStore(store, 0);
    }
    ~StoredCertificate()
    {
        HCERTSTORE store = added ? CertOpenSystemStoreW(0, name) : nullptr;
        if (!store)
            return;
        PCCERT_CONTEXT cert = nullptr;
        while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
            if (cert->cbCertEncoded == der.size() && std::equal(der.begin(), der.end(), cert->pbCertEncoded)) {
                CertDeleteCertificateFromStore(cert);  // frees the context
                break;
            }
        }
        CertCloseStore(store, 0);
    }
    StoredCertificate(const StoredCertificate&) = delete;
    StoredCertificate& operator=(const StoredCertificate&) = delete;

private:
    const WCHAR* name;
    std::vector<BYTE> der;
    bool added = false;
};

}  // namespace testlib
