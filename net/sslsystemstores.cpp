// The client's trusted roots from the system certificate stores, as the
// Windows TLS stack trusts them: every certificate of "ROOT" and "CA" goes
// into the context's X509_STORE.
#include "net/sslsystemstores.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include "platform/win32/certstore.h"
#include "support/base/debug.h"

namespace sslutil {

namespace {

int AddStore(X509_STORE* trusted, const WCHAR* name, const char* label)
{
    HCERTSTORE store = CertOpenSystemStoreW(0, name);
    if (!store) {
        if (DebugLevel(DT_SSL) >= 1)
            DebugOutput::Printf("NetSslTransport::LoadSystemCACerts CertOpenSystemStore(%s) failed: %lu\n", label,
                                static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    int added = 0;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert;
         cert = CertEnumCertificatesInStore(store, cert)) {
        if (!(cert->dwCertEncodingType & X509_ASN_ENCODING))
            continue;
        const unsigned char* der = cert->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        if (!x509)
            continue;
        // A certificate already present (in both stores) is no error.
        if (X509_STORE_add_cert(trusted, x509) == 1)
            ++added;
        X509_free(x509);
    }
    ERR_clear_error();
    CertCloseStore(store, 0);
    if (DebugLevel(DT_SSL) >= 3)
        DebugOutput::Printf("NetSslTransport::LoadSystemCACerts %d certificates from the %s store.\n", added, label);
    return added;
}

}  // namespace

int AddSystemStores(X509_STORE* trusted)
{
    return AddStore(trusted, WIDE("ROOT"), "ROOT") + AddStore(trusted, WIDE("CA"), "CA");
}

}  // namespace sslutil
