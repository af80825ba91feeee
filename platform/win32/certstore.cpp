/*
 * Emulates certificate stores with per-handle snapshots over one process-wide record of changes.
 * Opening a store takes the host's roots for "ROOT", leaves out those recorded as removed and
 * appends those added. Adding and deleting alter both the open snapshot and the record, so later
 * openings see the change while other handles already open do not. The record has its own lock;
 * the entries of a handle have none, so threads sharing a handle must take turns.
 */
#include "platform/win32/certstore.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/unicode.h"

namespace {

using Bytes = std::vector<BYTE>;

// What a process changed in one store: certificates added, and those removed
// (from the host's bundle too).
struct Changes {
    std::vector<Bytes> added;
    // Compared byte for byte as DER, so a renewed root with a different encoding is not covered by
    // an earlier removal.
    std::vector<Bytes> removed;
};

struct Stores {
    std::mutex lock;
    std::map<std::string, Changes> changes;  // by upper-case name
};

Stores& Shared()
{
    static Stores stores;
    return stores;
}

// The context points into bytes, so the two must live and die together and bytes must not change
// afterwards.
struct Entry {
    Bytes bytes;
    CERT_CONTEXT context{};
};

// An open store: the certificates it held when opened and those added
// through it since. Contexts live as long as the handle.
struct Store {
    std::string name;
    // Held by pointer because callers keep addresses of contexts: growing the vector moves the
    // pointers, not the entries.
    std::vector<std::unique_ptr<Entry>> entries;

    Entry* Add(Bytes bytes)
    {
        auto entry = std::make_unique<Entry>();
        entry->bytes = std::move(bytes);
        entry->context = {X509_ASN_ENCODING, entry->bytes.data(), static_cast<DWORD>(entry->bytes.size()), nullptr,
                          this};
        entries.push_back(std::move(entry));
        return entries.back().get();
    }
};

// Folds ASCII letters only, so "Root" and "ROOT" name the same store whatever the locale.
std::string UpperName(LPCWSTR name)
{
    std::string text = platform::Utf16ToUtf8(name);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// The certificates of a PEM file, in DER.
std::vector<Bytes> ReadPem(const std::string& file)
{
    std::vector<Bytes> roots;
    BIO* in = BIO_new_file(file.c_str(), "r");
    if (!in)
        return roots;
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        // The first call with null only measures. The second writes and advances the pointer it is
        // given, hence the separate variable out.
        int size = i2d_X509(cert, nullptr);
        if (size > 0) {
            Bytes der(static_cast<std::size_t>(size));
            unsigned char* out = der.data();
            i2d_X509(cert, &out);
            roots.push_back(std::move(der));
        }
        X509_free(cert);
    }
    BIO_free(in);
    return roots;
}

// The host's trusted roots as last read, and the file they were read from.
struct HostBundle {
    std::mutex lock;
    std::string file;
    struct timespec changed {};
    off_t size = -1;
    std::vector<Bytes> roots;
};

// The host's trusted roots: the file OpenSSL would read by default, read
// again only when it changes (each TLS context a client makes opens "ROOT").
std::vector<Bytes> HostRoots()
{
    const char* env = std::getenv(X509_get_default_cert_file_env());
    const std::string file = env && *env ? env : X509_get_default_cert_file();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return {};
    static HostBundle bundle;
    std::lock_guard<std::mutex> guard(bundle.lock);
    // On the first call the remembered name is empty and the size -1, so the file is read. Later a
    // different path, size or modification time, down to the nanosecond, causes a new read.
    if (file != bundle.file || st.st_mtim.tv_sec != bundle.changed.tv_sec ||
        st.st_mtim.tv_nsec != bundle.changed.tv_nsec || st.st_size != bundle.size) {
        bundle.roots = ReadPem(file);
        bundle.file = file;
        bundle.changed = st.st_mtim;
        bundle.size = st.st_size;
    }
    // Returns a copy made under the lock, which is why CertOpenSystemStoreW may move the
    // certificates out of its result.
    return bundle.roots;
}

bool Contains(const std::vector<Bytes>& list, const Bytes& bytes)
{
    return std::find(list.begin(), list.end(), bytes) != list.end();
}

void Erase(std::vector<Bytes>& list, const Bytes& bytes)
{
    auto it = std::find(list.begin(), list.end(), bytes);
    if (it != list.end())
        list.erase(it);
}

}  // namespace

HCERTSTORE CertOpenSystemStoreW(HCRYPTPROV_LEGACY, LPCWSTR subsystemProtocol)
{
    if (!subsystemProtocol) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto store = std::make_unique<Store>();
    store->name = UpperName(subsystemProtocol);
    std::vector<Bytes> held;
    if (store->name == "ROOT")
        held = HostRoots();
    Stores& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.lock);
    // Creates an empty record for a name not used before, so any name opens successfully.
    Changes& changes = shared.changes[store->name];
    for (Bytes& bytes : held) {
        if (!Contains(changes.removed, bytes))
            store->Add(std::move(bytes));
    }
    for (const Bytes& bytes : changes.added)
        store->Add(bytes);
    return store.release();
}

BOOL CertCloseStore(HCERTSTORE store, DWORD)
{
    delete static_cast<Store*>(store);
    return TRUE;
}

PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE handle, PCCERT_CONTEXT previous)
{
    auto* store = static_cast<Store*>(handle);
    if (!store) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::size_t next = 0;
    if (previous) {
        // Finds the position of the previous context and steps past it: after the entry at index 2
        // comes index 3. A context not in this store runs past the end and gives
        // CRYPT_E_NOT_FOUND.
        while (next < store->entries.size() && &store->entries[next]->context != previous)
            ++next;
        ++next;
    }
    if (next >= store->entries.size()) {
        SetLastError(CRYPT_E_NOT_FOUND);
        return nullptr;
    }
    return &store->entries[next]->context;
}

BOOL CertAddEncodedCertificateToStore(HCERTSTORE handle, DWORD encodingType, const BYTE* encoded, DWORD size,
                                      DWORD disposition, PCCERT_CONTEXT* added)
{
    auto* store = static_cast<Store*>(handle);
    if (!store || !encoded || !(encodingType & X509_ASN_ENCODING) || disposition < CERT_STORE_ADD_NEW ||
        disposition > CERT_STORE_ADD_ALWAYS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const unsigned char* in = encoded;
    X509* cert = d2i_X509(nullptr, &in, size);
    // d2i_X509 moves in past what it parsed, so the input must be exactly one certificate: 900
    // bytes of DER in a buffer of 904 leave in 4 short of the end and are refused.
    if (!cert || in != encoded + size) {
        X509_free(cert);
        SetLastError(CRYPT_E_ASN1_BADTAG);
        return FALSE;
    }
    X509_free(cert);
    Bytes bytes(encoded, encoded + size);
    auto present = std::find_if(store->entries.begin(), store->entries.end(),
                                [&](const std::unique_ptr<Entry>& e) { return e->bytes == bytes; });
    // Present means identical bytes, so replacing would change nothing:
    // CERT_STORE_ADD_REPLACE_EXISTING returns the existing context just as
    // CERT_STORE_ADD_USE_EXISTING does.
    if (present != store->entries.end() && disposition != CERT_STORE_ADD_ALWAYS) {
        if (disposition == CERT_STORE_ADD_NEW) {
            SetLastError(CRYPT_E_EXISTS);
            return FALSE;
        }
        if (added)
            *added = &(*present)->context;
        return TRUE;
    }
    Entry* entry = store->Add(bytes);
    Stores& shared = Shared();
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        Changes& changes = shared.changes[store->name];
        // Cancels an earlier removal, which would otherwise go on hiding the host's own copy of
        // this certificate.
        Erase(changes.removed, bytes);
        changes.added.push_back(std::move(bytes));
    }
    if (added)
        *added = &entry->context;
    return TRUE;
}

BOOL CertDeleteCertificateFromStore(PCCERT_CONTEXT context)
{
    if (!context || !context->hCertStore) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* store = static_cast<Store*>(context->hCertStore);
    // Copied first because erasing the entry below frees the memory the context points to.
    Bytes bytes(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
    Stores& shared = Shared();
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        Changes& changes = shared.changes[store->name];
        // A certificate the process added is dropped from the record; one from the host's bundle
        // must be noted as removed, or the next opening would bring it back.
        if (Contains(changes.added, bytes))
            Erase(changes.added, bytes);
        else
            changes.removed.push_back(bytes);
    }
    auto& entries = store->entries;
    entries.erase(std::find_if(entries.begin(), entries.end(),
                               [&](const std::unique_ptr<Entry>& e) { return &e->context == context; }));
    return TRUE;
}

BOOL CertFreeCertificateContext(PCCERT_CONTEXT)
{
    // Nothing to release: a context belongs to its store and lasts until it is deleted or the
    // store is closed.
    return TRUE;
}
