// One side's X.509 material for a TLS link. A server reads its key,
// certificate and chain from TARNSSLDIR; a client is handed the server's
// certificate and chain after the handshake, verifies them (recording the
// verifier's result at every depth) and later lets the trust check decide
// whether chain and subject are acceptable.
#pragma once

#include <openssl/types.h>

#include "support/base/strbuf.h"
#include "support/base/vararray.h"

class Error;

// A growable array of ints whose untouched entries read as a default.
class IntArray {
public:
    IntArray(int capacity, int defaultValue);
    ~IntArray();
    IntArray(const IntArray&) = delete;
    IntArray& operator=(const IntArray&) = delete;

    // Entry i, growing the array to hold it.
    int& operator[](int i);
    int Count() const { return used; }
    // Every touched entry back to the default.
    void Reset();

private:
    void Resize(int n);

    int capacity;
    int* entries;
    int used = 0;
    int defaultValue;
};

class NetSslCredentials {
public:
    NetSslCredentials();
    ~NetSslCredentials();
    NetSslCredentials(const NetSslCredentials&) = delete;
    NetSslCredentials& operator=(const NetSslCredentials&) = delete;

    void ReadCredentials(Error* e);
    void ValidateSslDir(Error* e);
    void ValidateCredentialFiles(Error* e);
    void ValidateCertDateRange(X509* cert, Error* e);
    // True when the chain is out of order or the certificate is null.
    bool CheckCertChainOrder(X509* cert, Error* e);
    void GetFingerprintFromCert(Error* e);
    void GetExpiration(StrBuf& out);

    X509* GetCertificate() const { return certificate; }
    X509* GetChainCert(int i) const;
    int GetChainCount() const { return chain.Count(); }
    EVP_PKEY* GetPrivateKey() const { return privateKey; }
    const StrBuf& GetFingerprint() const { return fingerprint; }
    // The verifier's result at a depth, -1 when it never got there.
    int GetVerifyResult(int depth) { return verifyResults[depth]; }

    void SetOwnsCertificate(bool owns) { ownsCert = owns; }
    void SetOwnsKey(bool owns) { ownsKey = owns; }
    void ReleaseCredentials(bool freeCert, bool freeKey);

    // Client side, after a handshake: the peer's leaf, its untrusted chain
    // and the trust store to verify against (either may be null).
    void SetPeerCertificate(X509* cert, STACK_OF(X509) * untrusted, X509_STORE* store, Error* e);
    bool IsSelfSigned();

    void ValidateChain(bool relaxed, Error* e);
    void ValidateSubject(const StrPtr* name, const StrPtr* address, Error* e);

    static int VerifyCallback(int ok, X509_STORE_CTX* context);
    static int InitVerifyIndex();

    // Trace helpers: one-line names, alternative names, verify details.
    static void OneLineName(X509_NAME* name, StrBuf& out);
    static void PrintCertSubject(const char* label, int number, X509* cert, const char* lineEnd);
    static void PrintCertIssuer(const char* label, int number, X509* cert, const char* lineEnd);
    static void PrintCertAltNames(const char* label, int number, X509* cert, const char* lineEnd,
                                  StrBuf* out = nullptr);
    static void PrintVerifyErrorDetail(int code, X509* cert, const char* separator, StrBuf& out);

    // A certificate time as the library prints it ("Dec 16 23:06:21 2026 GMT").
    static void TimeText(const ASN1_TIME* t, StrBuf& out);

private:
    void FreeChain();
    void CleanUp();
    bool ReadCertFile(const StrPtr& certPath, Error* e);

    EVP_PKEY* privateKey = nullptr;
    X509* certificate = nullptr;
    VarArray chain;
    IntArray verifyResults;
    StrBuf fingerprint;
    bool ownsKey = true;
    bool ownsCert = true;
    StrBuf tlsDir;
};
