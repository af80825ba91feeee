/*
 * Loads a TLS private key, its certificate and the chain that follows it from one folder, and
 * holds them until they are released. The folder and then both files must first pass an ownership
 * and access check; after that come the key, the certificate with its chain, and the SHA-1
 * fingerprint of the public key. A failure at any of these steps drops what has been loaded. Two
 * flags record whether the certificate and the key are owned here, and the chain follows the
 * certificate's flag. A self-growing integer array and helpers for name and time texts complete
 * it.
 */
#include "net/sslcredentials.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "platform/win32/crtio.h"
#include "platform/win32/security.h"
#include "support/base/debug.h"
#include "support/env/enviro.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "support/files/filesys.h"
#include "net/msgs_net.h"
#include "support/files/pathsys.h"
#include "support/base/widetext.h"

namespace {

bool Trace(int level) { return DebugLevel(DT_SSL) >= level; }

void TraceOk(const char* what)
{
    if (Trace(3))
        DebugOutput::Printf("%s Successfully called.\n", what);
}

// The text of the first error in the library's queue.
void LibraryErrorText(StrBuf& out)
{
    char text[256] = "";
    // Peeking leaves the error queued and returns the oldest one, so callers clear the queue
    // before the call they want explained. An empty queue gives an empty text.
    unsigned long code = ERR_peek_error();
    if (code)
        ERR_error_string_n(code, text, sizeof text);
    out.Set(text);
}

void LibraryFailure(const char* what, Error* e)
{
    StrBuf text;
    LibraryErrorText(text);
    if (Trace(1))
        DebugOutput::Printf("%s Failed: %s\n", what, text.Text());
    e->SetNetError(what, text.Text());
}

// The rights that decide an owner-only kind: read, write and execute (which
// for a folder is traversal).
constexpr ACCESS_MASK kDecidingRights = FILE_READ_DATA | FILE_WRITE_DATA | FILE_EXECUTE;

// The owner-only permission kinds as the rights the owner holds.
std::optional<ACCESS_MASK> RightsOfKind(FilePermKind kind)
{
    // The other kinds give no value, which can never equal the rights PermsMatch compares with.
    switch (kind) {
    case FPM_ROO: return FILE_READ_DATA;
    case FPM_RXO: return FILE_READ_DATA | FILE_EXECUTE;
    case FPM_RWO: return FILE_READ_DATA | FILE_WRITE_DATA;
    case FPM_RWXO: return kDecidingRights;
    default: return std::nullopt;
    }
}

struct SecurityFree {
    void operator()(void* descriptor) const { LocalFree(descriptor); }
};

bool IsCurrentUser(PSID sid)
{
    // The system writes the SID behind the TOKEN_USER that points to it. Room for the largest SID
    // makes a single call enough, and the alignment makes the cast valid.
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD needed = 0;
    // The process token here is a pseudo handle that needs no closing. A failed query counts as
    // another user, so the file is refused.
    if (!GetTokenInformation(GetCurrentProcessToken(), TokenUser, buffer, sizeof buffer, &needed))
        return false;
    return EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid) != FALSE;
}

// The rights the owner holds on a file that belongs to us and lets nobody
// else in; nothing when another user owns it, its access list is missing
// (which lets everyone in) or any other account is granted anything. Deny
// entries only take rights away, so they are not needed to decide this.
std::optional<ACCESS_MASK> PrivateRights(const StrPtr& path)
{
    WideString wide;
    if (!ToWide(path.Text(), wide))
        return std::nullopt;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    // The owner and dacl pointers point into this one block, which the system allocated for
    // LocalFree, so it must live until the last entry has been read.
    std::unique_ptr<void, SecurityFree> hold(descriptor);
    if (!owner || !dacl || !IsCurrentUser(owner))
        return std::nullopt;
    ACCESS_MASK rights = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        LPVOID entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            return std::nullopt;
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        // The SID is stored inside the entry from SidStart on. The owner's rights may be spread
        // over several entries, so they are combined; an entry with an empty mask grants nothing
        // and is let through.
        if (EqualSid(&ace->SidStart, owner))
            rights |= ace->Mask;
        else if (ace->Mask)
            return std::nullopt;
    }
    // Rights outside the three, such as delete or reading attributes, are dropped before the
    // comparison: full control, 0x1F01FF, becomes 0x23, which is FPM_RWXO.
    return rights & kDecidingRights;
}

// The file belongs to us, nobody else may use it, and its owner holds
// exactly the rights of one of the kinds: nobody else may read a private key.
bool PermsMatch(const StrPtr& path, std::initializer_list<FilePermKind> kinds)
{
    // The match must be exact. An owner with read, write and execute (0x23) does not match FPM_RWO
    // (0x03), even though he holds more.
    std::optional<ACCESS_MASK> rights = PrivateRights(path);
    if (!rights)
        return false;
    for (FilePermKind kind : kinds)
        if (RightsOfKind(kind) == rights)
            return true;
    return false;
}

// Opens a credential file for the library's PEM readers; not inherited by children.
FILE* OpenCredentialFile(const StrPtr& path)
{
    WideString wide;
    if (!ToWide(path.Text(), wide)) {
        // Callers report strerror(errno), which _wfopen sets but which a failed conversion might
        // leave at an old value.
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(wide.c_str(), WIDE("rN"));
}

// Keys are read without a pass phrase; an encrypted key fails instead of
// prompting on the terminal.
int NoPassPhrase(char*, int, int, void*) { return -1; }

}  // namespace

// Every slot starts with defaultValue, so an index that was never written reads as that value.
IntArray::IntArray(int capacity, int defaultValue)
    : capacity(capacity), entries(new int[capacity]), defaultValue(defaultValue)
{
    for (int i = 0; i < capacity; ++i)
        entries[i] = defaultValue;
}

IntArray::~IntArray() { delete[] entries; }

// The new block is filled before the old one is freed, so a failed allocation leaves the array as
// it was. Growing invalidates references handed out by operator[]; a smaller n would cut off the
// tail.
void IntArray::Resize(int n)
{
    int* grown = new int[n];
    for (int i = 0; i < n; ++i)
        grown[i] = i < capacity ? entries[i] : defaultValue;
    delete[] entries;
    entries = grown;
    capacity = n;
}

int& IntArray::operator[](int i)
{
    // Reading counts as use too: used is one more than the highest index ever asked for. The index
    // must not be negative.
    if (i + 1 > used)
        used = i + 1;
    // Grows by half to avoid a copy for each new index: i = 5 gives 7 slots. For i = 1 the product
    // is 1 again, so i + 1 = 2 is taken instead.
    if (i >= capacity)
        Resize(i * 3 / 2 > i ? i * 3 / 2 : i + 1);
    return entries[i];
}

// Only the contents go back to the default; capacity and used keep their values.
void IntArray::Reset()
{
    for (int i = 0; i < capacity; ++i)
        entries[i] = defaultValue;
}

// The verify results start as five slots of -1. An unset or empty TARNSSLDIR leaves the folder as
// it was constructed.
NetSslCredentials::NetSslCredentials() : verifyResults(5, -1)
{
    Enviro env;
    const char* dir = env.Get("TARNSSLDIR");
    if (dir && *dir)
        tlsDir.Set(dir);
}

NetSslCredentials::~NetSslCredentials() { ReleaseCredentials(true, true); }

X509* NetSslCredentials::GetChainCert(int i) const { return static_cast<X509*>(chain.Get(i)); }

void NetSslCredentials::FreeChain()
{
    // The chain has no flag of its own: it is freed only while ownsCert is set. Borrowed entries
    // are just forgotten when the count goes to 0.
    if (ownsCert) {
        for (int i = 0; i < chain.Count(); ++i)
            X509_free(static_cast<X509*>(chain.Get(i)));
    }
    chain.SetCount(0);
}

void NetSslCredentials::ReleaseCredentials(bool freeCert, bool freeKey)
{
    // Must come before ownsCert is cleared, or an owned chain would leak.
    FreeChain();
    // With freeCert false the pointer stays set but ownership is given up, so whoever holds the
    // certificate from then on has to free it. The key works the same way.
    if (freeCert && ownsCert) {
        X509_free(certificate);
        certificate = nullptr;
    }
    ownsCert = false;
    if (freeKey && ownsKey) {
        EVP_PKEY_free(privateKey);
        privateKey = nullptr;
    }
    ownsKey = false;
}

// Has the effect of ReleaseCredentials(true, true). Pointers that are not owned stay set.
void NetSslCredentials::CleanUp()
{
    FreeChain();
    if (ownsCert) {
        X509_free(certificate);
        certificate = nullptr;
    }
    ownsCert = false;
    if (ownsKey) {
        EVP_PKEY_free(privateKey);
        privateKey = nullptr;
    }
    ownsKey = false;
}

void NetSslCredentials::ValidateSslDir(Error* e)
{
    if (!tlsDir.Length()) {
        e->Set(MsgNet::SslBadDir);
        return;
    }
    std::unique_ptr<FileSys> dir(FileSys::Create(FST_DIRECTORY));
    dir->Set(tlsDir);
    FileStatBits bits = dir->Stat();
    // Existence is tested before access, so that a missing folder is reported as a bad folder and
    // not as an insecure one.
    if (!(bits & FSF_EXISTS) || !(bits & FSF_DIRECTORY)) {
        e->Set(MsgNet::SslBadDir);
        return;
    }
    // The owner needs to read and traverse the folder; write access may be there or not.
    if (!PermsMatch(tlsDir, {FPM_RWXO, FPM_RXO})) {
        e->Set(MsgNet::SslDirNotSecure);
        return;
    }
    TraceOk("NetSslCredentials::ValidateSslDir CompareDirUid");
}

void NetSslCredentials::ValidateCredentialFiles(Error* e)
{
    // An error already in e is kept, and no file is looked at.
    if (e->Test())
        return;
    std::unique_ptr<PathSys> keyPath(PathSys::Create()), certPath(PathSys::Create());
    // ReadCredentials builds the same two paths again, so a changed file name must be changed in
    // both places.
    keyPath->JoinCanonical(tlsDir, StrView("privatekey.txt"));
    certPath->JoinCanonical(tlsDir, StrView("certificate.txt"));
    if (!FileSys::Exists(keyPath->Text()) || !FileSys::Exists(certPath->Text())) {
        e->Set(MsgNet::SslCredsMissing);
        return;
    }
    TraceOk("NetSslCredentials::ValidateCredentialFiles CompareFileUids");
    for (const PathSys* path : {keyPath.get(), certPath.get()}) {
        // The certificate is held to the same rule as the key. The owner may have read or read and
        // write, but the execute right makes either file fail.
        if (!PermsMatch(*path, {FPM_RWO, FPM_ROO})) {
            e->Set(MsgNet::SslDirNotSecure);
            return;
        }
    }
}

// Passes only when notBefore has been reached and notAfter still lies ahead; the zero for an
// unreadable time is refused by both tests. A null certificate is reported as a date error too.
void NetSslCredentials::ValidateCertDateRange(X509* cert, Error* e)
{
    // A time that cannot be read compares as 0: neither earlier nor later.
    if (!cert || X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0 ||
        X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0)
        e->Set(MsgNet::SslCertDates);
}

void NetSslCredentials::ReadCredentials(Error* e)
{
    std::unique_ptr<PathSys> keyPath(PathSys::Create()), certPath(PathSys::Create());
    keyPath->JoinCanonical(tlsDir, StrView("privatekey.txt"));
    certPath->JoinCanonical(tlsDir, StrView("certificate.txt"));

    struct Step {
        const char* name;
        void (NetSslCredentials::*check)(Error*);
    };
    // The folder is checked before the files in it, and pairing each check with its name lets both
    // share one failure path.
    for (Step step : {Step{"NetSslCredentials::ReadCredentials ValidateSslDir", &NetSslCredentials::ValidateSslDir},
                      Step{"NetSslCredentials::ReadCredentials ValidateCredentialFiles",
                           &NetSslCredentials::ValidateCredentialFiles}}) {
        (this->*step.check)(e);
        if (e->Test()) {
            if (Trace(1)) {
                StrBuf text;
                StrUtil::LastErrorText(text);
                DebugOutput::Printf("%s Failed: %s\n", step.name, text.Text());
            }
            CleanUp();
            return;
        }
        TraceOk(step.name);
    }

    FILE* f = OpenCredentialFile(*keyPath);
    if (!f) {
        e->SetNetError("fopen", strerror(errno));
        e->Set(MsgNet::SslCredsMissing);
        CleanUp();
        return;
    }
    // Frees the key of an earlier load so that loading twice does not leak. A borrowed key is only
    // replaced.
    if (ownsKey)
        EVP_PKEY_free(privateKey);
    // LibraryFailure shows the oldest queued error, so leftovers from earlier calls have to go
    // first.
    ERR_clear_error();
    privateKey = PEM_read_PrivateKey_ex(f, nullptr, &NoPassPhrase, nullptr, nullptr, nullptr);
    // Set even before the null test, which does no harm: EVP_PKEY_free accepts null when CleanUp
    // runs.
    ownsKey = true;
    if (!privateKey) {
        LibraryFailure("NetSslCredentials::ReadCredentials PEM_read_PrivateKey", e);
        e->Set(MsgNet::SslCredsMissing);
        fclose(f);
        CleanUp();
        return;
    }
    int type = EVP_PKEY_get_base_id(privateKey);
    fclose(f);
    // A key can be read correctly and still be refused: a DSA key, for example, ends in
    // SslKeyType.
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC && type != EVP_PKEY_ED25519 && type != EVP_PKEY_ED448) {
        e->Set(MsgNet::SslKeyType);
        CleanUp();
        return;
    }

    if (Trace(2) && certificate)
        DebugOutput::Printf("NetSslCredentials::ReadCredentials cert='%s'\n", certPath->Text());
    // ReadCertFile closes its file on failure but leaves the loaded objects alone; CleanUp here
    // frees the key, the certificate and any chain.
    if (!ReadCertFile(*certPath, e)) {
        CleanUp();
        return;
    }
    e->Clear();
    GetFingerprintFromCert(e);
    if (e->Test())
        CleanUp();
}

// The first certificate in the file becomes the own one, and those after it form the chain in file
// order.
bool NetSslCredentials::ReadCertFile(const StrPtr& certPath, Error* e)
{
    FILE* f = OpenCredentialFile(certPath);
    if (!f) {
        e->SetNetError("fopen", strerror(errno));
        e->Set(MsgNet::SslCredsMissing);
        return false;
    }
    if (ownsCert)
        X509_free(certificate);
    ERR_clear_error();
    certificate = PEM_read_X509(f, nullptr, &NoPassPhrase, nullptr);
    ownsCert = true;
    if (!certificate) {
        LibraryFailure("NetSslCredentials::ReadCredentials PEM_read_X509", e);
        e->Set(MsgNet::SslCredsMissing);
        fclose(f);
        return false;
    }
    ValidateCertDateRange(certificate, e);
    if (e->Test()) {
        if (Trace(1))
            DebugOutput::Printf("%s Failed: %s\n", "NetSslCredentials::ReadCredentials ValidateCertDateRange",
                                MsgNet::SslCertDates.fmt);
        fclose(f);
        return false;
    }
    TraceOk("NetSslCredentials::ReadCredentials ValidateCertDateRange");

    // The chain of an earlier load has to go before the loop, which appends.
    FreeChain();
    const char* chainStep = "NetSslCredentials::ReadCredentials ValidateCertDateRange (chain)";
    // Each call reads the next PEM block from the open file. Until Put, next belongs to this loop
    // and is freed here when its dates fail; entries already in the chain are freed by the
    // caller's CleanUp.
    while (X509* next = PEM_read_X509(f, nullptr, &NoPassPhrase, nullptr)) {
        ValidateCertDateRange(next, e);
        if (e->Test()) {
            if (Trace(1))
                DebugOutput::Printf("%s Failed: %s\n", chainStep, MsgNet::SslCertDates.fmt);
            X509_free(next);
            fclose(f);
            return false;
        }
        TraceOk(chainStep);
        chain.Put(next);
    }
    // The reader ends on "no start line": expected at the end of the file.
    ERR_clear_error();
    fclose(f);
    return true;
}

// Hashes the encoded public key, not the whole certificate, so a renewed certificate with the same
// key keeps its fingerprint. The certificate must be loaded first.
void NetSslCredentials::GetFingerprintFromCert(Error* e)
{
    if (!certificate) {
        e->Set(MsgNet::SslNoCredentials);
        return;
    }
    X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
    // With a null output the encoder only returns the length it needs.
    int n = key ? i2d_X509_PUBKEY(key, nullptr) : 0;
    auto fail = [e](const char* what) {
        if (Trace(1))
            DebugOutput::Printf("%s Failed.\n", what);
        e->SetNetError(what, "failed");
        e->Set(MsgNet::SslNoPubKey);
    };
    // The lower bound catches both a missing key (0) and an encoder error (negative); the upper
    // one limits the allocation.
    if (n < 1 || n > 20480) {
        fail("GetFingerprintFromCert cert zero or too big");
        return;
    }
    std::unique_ptr<unsigned char[]> der(new unsigned char[n]);
    // The encoder moves the pointer it is given past the last byte written. It gets a copy, so der
    // still marks the start and the difference shows that exactly n bytes were written.
    unsigned char* end = der.get();
    if (i2d_X509_PUBKEY(key, &end) != n || end != der.get() + n) {
        fail("GetFingerprintFromCert OVERRUN");
        return;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(der.get(), n, digest, &length, EVP_sha1(), nullptr)) {
        fail("GetFingerprintFromCert digest");
        return;
    }
    if (Trace(3)) {
        DebugOutput::Printf("pubkey len is: %d\n", n);
        DebugOutput::Printf("digest len is: %u\n", length);
    }
    static const char hex[] = "0123456789ABCDEF";
    fingerprint.Clear();
    for (unsigned int i = 0; i < length; ++i) {
        // The byte 0xAF becomes "AF:". The array has no terminator, so the length is passed along,
        // and the last byte drops its colon: the 20 bytes of SHA-1 give 20 * 3 - 1 = 59
        // characters.
        char pair[3] = {hex[digest[i] >> 4], hex[digest[i] & 15], ':'};
        fingerprint.Append(pair, i + 1 < length ? 3 : 2);
    }
    if (Trace(3))
        DebugOutput::Printf("GetFingerprintFromCert Fingerprint is: %s\n", fingerprint.Text());
}

// The result is empty both without a certificate and when the time cannot be written, so a caller
// cannot tell the two apart.
void NetSslCredentials::GetExpiration(StrBuf& out)
{
    out.Clear();
    if (!certificate)
        return;
    TimeText(X509_get0_notAfter(certificate), out);
    if (!out.Length()) {
        // Nothing is reported to the caller: the expiry is informational.
        if (Trace(1))
            DebugOutput::Printf("%s Failed.\n", "NetSslCredentials::GetExpiration BIO_get_mem_ptr");
        return;
    }
    TraceOk("NetSslCredentials::GetExpiration BIO_get_mem_ptr");
}

void NetSslCredentials::OneLineName(X509_NAME* name, StrBuf& out)
{
    out.Clear();
    if (!name)
        return;
    // Given no buffer, the library allocates the text itself, and it has to be released with
    // OPENSSL_free.
    char* text = X509_NAME_oneline(name, nullptr, 0);
    if (text) {
        out.Set(text);
        OPENSSL_free(text);
    }
}

void NetSslCredentials::TimeText(const ASN1_TIME* t, StrBuf& out)
{
    out.Clear();
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return;
    if (t && ASN1_TIME_print(bio, t)) {
        char* data;
        long n = BIO_get_mem_data(bio, &data);
        // The data pointer leads into the BIO's own memory and has no terminator, so the text is
        // taken by length and before BIO_free.
        out.Set(data, static_cast<int>(n));
    }
    BIO_free(bio);
}
