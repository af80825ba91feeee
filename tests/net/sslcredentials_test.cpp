/*
 * Tests NetSslCredentials in its two roles: loading our own key and certificate chain from
 * TARNSSLDIR, and judging a certificate presented by a peer. For the first, Certs creates the
 * files, SslDir copies them into a folder and points the variable at it, and ReadCredentials loads
 * them. For the second, SetPeerCertificate comes first and records a verification result per
 * depth, which ValidateChain then judges; ValidateSubject compares names and addresses. Certs
 * files are shared by the whole process, so a test calls SelfSigned, Chain or Expired before using
 * their paths.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "net/sslcredentials.h"
#include "net/ssltestutil.h"
#include "support/base/debug.h"
#include "testlib/tracecapture.h"
#include "support/base/error.h"
#include "net/msgs_net.h"

namespace {

using ssltest::Certs;
using ssltest::SslDir;

bool Has(const Error& e, const ErrorId& id) { return e.CheckIds(id); }

// Reads the first certificate of a PEM file, or returns null when the file can't be opened or
// parsed. The caller owns the result and releases it with X509_free.
X509* LoadCert(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "r");
    X509* x = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f)
        fclose(f);
    return x;
}


TEST(NetSslCredentials, ReadsKeyCertificateAndFingerprint)
{
    Certs& c = Certs::Get();
    c.SelfSigned();
    // The folder and TARNSSLDIR last only as long as this object, so it has to outlive the
    // ReadCredentials call.
    SslDir dir(c.Path("self.key"), {c.Path("self.crt")});
    NetSslCredentials creds;
    Error e;
    creds.ReadCredentials(&e);
    ASSERT_FALSE(e.Test()) << e.GetId(0)->fmt;
    EXPECT_NE(creds.GetPrivateKey(), nullptr);
    EXPECT_NE(creds.GetCertificate(), nullptr);
    EXPECT_EQ(creds.GetChainCount(), 0);
    std::string fp = creds.GetFingerprint().Text();
    // A SHA-1 digest has 20 bytes: 40 hex digits and 19 colons make 59 characters.
    EXPECT_EQ(fp.size(), 59u);
    EXPECT_EQ(fp, Certs::Fingerprint(c.Path("self.crt")));

    // The expiry as the openssl tool prints it.
    std::string end = ssltest::Openssl("x509 -noout -enddate -in " + c.Path("self.crt"));
    // The tool prints "notAfter=", the date and a newline; only the date is kept.
    end = end.substr(end.find('=') + 1);
    end.erase(end.find_last_not_of('\n') + 1);
    StrBuf expiry;
    creds.GetExpiration(expiry);
    EXPECT_EQ(expiry.Text(), end);
}

TEST(NetSslCredentials, RefusesMissingOrInsecureFiles)
{
    Certs& c = Certs::Get();
    c.SelfSigned();
    struct Case {
        const char* what;
        std::string file;  // relative to the TLS folder; empty: the folder
        int mode;          // -1: remove the file
        const ErrorId& expected;
    } cases[] = {
        {"folder open to others", "", 0755, MsgNet::SslDirNotSecure},
        {"key readable by others", "privatekey.txt", 0644, MsgNet::SslDirNotSecure},
        {"certificate writable by group", "certificate.txt", 0620, MsgNet::SslDirNotSecure},
        {"key executable", "privatekey.txt", 0700, MsgNet::SslDirNotSecure},
        {"folder not traversable", "", 0600, MsgNet::SslDirNotSecure},
        {"no certificate", "certificate.txt", -1, MsgNet::SslCredsMissing},
        {"no key", "privatekey.txt", -1, MsgNet::SslCredsMissing},
    };
    for (const Case& k : cases) {
        // Each case gets its own folder, so a removed file or changed mode can't affect the next
        // one.
        SslDir dir(c.Path("self.key"), {c.Path("self.crt")});
        std::string target = k.file.empty() ? dir.Host() : dir.Host(k.file);
        if (k.mode < 0)
            unlink(target.c_str());
        else
            chmod(target.c_str(), k.mode);
        NetSslCredentials creds;
        Error e;
        creds.ReadCredentials(&e);
        EXPECT_TRUE(Has(e, k.expected)) << k.what;
        // A refusal must leave neither half loaded, even when only one of the two files is at
        // fault.
        EXPECT_EQ(creds.GetCertificate(), nullptr) << k.what;
        EXPECT_EQ(creds.GetPrivateKey(), nullptr) << k.what;
    }
    // Only the owner may read it, but that owner is someone else.
    if (geteuid() == 0) {
        SslDir dir(c.Path("self.key"), {c.Path("self.crt")});
        // A group of -1 leaves the group unchanged. Giving a file to another user needs root,
        // hence the geteuid test.
        ASSERT_EQ(chown(dir.Host("privatekey.txt").c_str(), 65534, static_cast<gid_t>(-1)), 0);
        NetSslCredentials creds;
        Error e;
        creds.ReadCredentials(&e);
        EXPECT_TRUE(Has(e, MsgNet::SslDirNotSecure));
        EXPECT_EQ(creds.GetPrivateKey(), nullptr);
    }
    // Read-only files in a read-and-execute folder are fine.
    SslDir dir(c.Path("self.key"), {c.Path("self.crt")});
    chmod(dir.Host("privatekey.txt").c_str(), 0400);
    chmod(dir.Host().c_str(), 0500);
    NetSslCredentials creds;
    Error e;
    creds.ReadCredentials(&e);
    EXPECT_FALSE(e.Test());
    // Deleting files needs write permission on their folder, so it is given back before the folder
    // is cleaned up.
    chmod(dir.Host().c_str(), 0700);
}

TEST(NetSslCredentials, NeedsTlsDirectory)
{
    testlib::UnsetEnv("TARNSSLDIR");
    NetSslCredentials unset;
    Error e;
    unset.ReadCredentials(&e);
    EXPECT_TRUE(Has(e, MsgNet::SslBadDir));

    testlib::TempDir tmp;
    testlib::WriteHostFile(tmp.HostPath("file"), "x");
    testlib::SetEnv("TARNSSLDIR", tmp.Win("file"));
    NetSslCredentials notDir;
    Error e2;
    notDir.ReadCredentials(&e2);
    // No SslDir manages the variable here, so the test clears it itself; otherwise later tests
    // would inherit a path to a plain file.
    testlib::UnsetEnv("TARNSSLDIR");
    EXPECT_TRUE(Has(e2, MsgNet::SslBadDir));
}

TEST(NetSslCredentials, KeyTypes)
{
    Certs& c = Certs::Get();
    c.SelfSigned();
    testlib::TempDir keys;
    struct Case {
        // This text goes unquoted into a shell command, so the third entry can carry an extra
        // -pkeyopt argument. X25519 only does key exchange and can't sign, which makes it unusable
        // as a certificate's key.
        const char* algorithm;
        bool accepted;
    } cases[] = {{"ED25519", true}, {"X25519", false}, {"EC -pkeyopt ec_paramgen_curve:P-256", true}};
    for (const Case& k : cases) {
        std::string key = keys.HostPath("k.pem");
        ssltest::Openssl(std::string("genpkey -algorithm ") + k.algorithm + " -out " + key);
        // The certificate remains the RSA one whatever the key is. The accepted cases therefore
        // rely on ReadCredentials not comparing the two; a pairing check there would need matching
        // certificates here.
        SslDir dir(key, {c.Path("self.crt")});
        NetSslCredentials creds;
        Error e;
        creds.ReadCredentials(&e);
        EXPECT_EQ(!e.Test(), k.accepted) << k.algorithm;
        EXPECT_EQ(Has(e, MsgNet::SslKeyType), !k.accepted) << k.algorithm;
        EXPECT_EQ(creds.GetPrivateKey() != nullptr, k.accepted) << k.algorithm;
        EXPECT_EQ(creds.GetCertificate() != nullptr, k.accepted) << k.algorithm;
    }
}

TEST(NetSslCredentials, ExpiredChainCertificateRefused)
{
    Certs& c = Certs::Get();
    c.Expired();
    // The first certificate is valid and only the second has expired, so this shows that dates are
    // checked beyond the leaf.
    SslDir dir(c.Path("self.key"), {c.Path("self.crt"), c.Path("expired.crt")});
    NetSslCredentials creds;
    Error e;
    creds.ReadCredentials(&e);
    EXPECT_TRUE(Has(e, MsgNet::SslCertDates));
    EXPECT_EQ(creds.GetCertificate(), nullptr);
    EXPECT_EQ(creds.GetChainCount(), 0);
}

TEST(NetSslCredentials, ChainOrder)
{
    Certs& c = Certs::Get();
    c.Chain();
    {
        SslDir dir(c.Path("leaf.key"), {c.Path("leaf.crt"), c.Path("int.crt"), c.Path("ca.crt")});
        NetSslCredentials creds;
        Error e;
        creds.ReadCredentials(&e);
        ASSERT_FALSE(e.Test());
        // The leaf isn't counted: three certificates in the file give a chain count of 2.
        EXPECT_EQ(creds.GetChainCount(), 2);
        // The result is true when something is wrong, so false here means that the order is right.
        EXPECT_FALSE(creds.CheckCertChainOrder(creds.GetCertificate(), &e));
        EXPECT_FALSE(e.Test());
    }
    SslDir dir(c.Path("leaf.key"), {c.Path("leaf.crt"), c.Path("ca.crt"), c.Path("int.crt")});
    NetSslCredentials creds;
    Error e;
    creds.ReadCredentials(&e);
    // Loading accepts a chain in the wrong order; only CheckCertChainOrder objects to it.
    ASSERT_FALSE(e.Test());
    testlib::TraceCapture out;
    EXPECT_TRUE(creds.CheckCertChainOrder(creds.GetCertificate(), &e));
    EXPECT_TRUE(Has(e, MsgNet::SslChainInvalid));
    // The trace counts the leaf as #0. The intermediate signed it, but the root was put in
    // position #1.
    EXPECT_NE(out.lines.find("* Incorrect cert chain: cert #0 '/CN=localhost' was signed by "
                            "'/CN=Tarn-Test-Intermediate' but the next cert was #1 '/CN=Tarn-Test-Root'."),
              std::string::npos)
        << out.lines;

    // A new Error is needed because e already holds SslChainInvalid from the call above.
    Error none;
    EXPECT_TRUE(creds.CheckCertChainOrder(nullptr, &none));
    EXPECT_TRUE(Has(none, MsgNet::SslChainInvalid));
}

// A verifier's view of a peer: the leaf, the untrusted chain and a store
// holding the given roots.
struct Peer {
    X509* leaf = nullptr;
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    X509_STORE* store = X509_STORE_new();

    // The Peer owns the leaf and the chain certificates: those pushed onto the stack are released
    // with it by sk_X509_pop_free in the destructor.
    Peer(const std::string& leafPath, const std::vector<std::string>& chain, const std::vector<std::string>& roots)
    {
        leaf = LoadCert(leafPath);
        for (const std::string& p : chain)
            sk_X509_push(untrusted, LoadCert(p));
        for (const std::string& p : roots) {
            X509* root = LoadCert(p);
            // The store takes its own reference, so the one from LoadCert has to be released here.
            X509_STORE_add_cert(store, root);
            X509_free(root);
        }
    }
    ~Peer()
    {
        X509_free(leaf);
        sk_X509_pop_free(untrusted, X509_free);
        X509_STORE_free(store);
    }
};

TEST(NetSslCredentials, VerificationResultsPerDepth)
{
    Certs& c = Certs::Get();
    c.SelfSigned();
    c.Chain();
    {
        Peer p(c.Path("self.crt"), {}, {});
        NetSslCredentials creds;
        Error e;
        creds.SetPeerCertificate(p.leaf, p.untrusted, p.store, &e);
        ASSERT_FALSE(e.Test());
        EXPECT_EQ(creds.GetVerifyResult(0), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
        // Verification ended at the leaf, so depth 1 has no result and gives -1.
        EXPECT_EQ(creds.GetVerifyResult(1), -1);
        EXPECT_TRUE(creds.IsSelfSigned());
        EXPECT_EQ(creds.GetFingerprint().Text(), Certs::Fingerprint(c.Path("self.crt")));
        // Tolerable when relaxed, a chain failure when strict.
        creds.ValidateChain(true, &e);
        // The strict call below reuses e, so it has to be still empty after the relaxed one.
        EXPECT_FALSE(e.Test());
        creds.ValidateChain(false, &e);
        EXPECT_TRUE(Has(e, MsgNet::SslChainInvalid));
        EXPECT_FALSE(e.IsFatal());
    }
    {
        Peer p(c.Path("leaf.crt"), {c.Path("int.crt")}, {c.Path("ca.crt")});
        NetSslCredentials creds;
        Error e;
        creds.SetPeerCertificate(p.leaf, p.untrusted, p.store, &e);
        ASSERT_FALSE(e.Test());
        // Depth 0 is the leaf, 1 the intermediate and 2 the root.
        for (int depth = 0; depth < 3; ++depth)
            EXPECT_EQ(creds.GetVerifyResult(depth), 0) << depth;
        EXPECT_FALSE(creds.IsSelfSigned());
        // The peer supplied only the intermediate, yet the count is 2: the chain kept is the one
        // verification built, including the root from the store.
        ASSERT_EQ(creds.GetChainCount(), 2);
        StrBuf name;
        NetSslCredentials::OneLineName(X509_get_subject_name(creds.GetChainCert(1)), name);
        EXPECT_STREQ(name.Text(), "/CN=Tarn-Test-Root");
        creds.ValidateChain(false, &e);
        EXPECT_FALSE(e.Test());
    }
    {
        // The root is unknown: the issuer of the intermediate is missing.
        Peer p(c.Path("leaf.crt"), {c.Path("int.crt")}, {});
        NetSslCredentials creds;
        Error e;
        creds.SetPeerCertificate(p.leaf, p.untrusted, p.store, &e);
        // The leaf's issuer is found among the untrusted certificates, so the failure belongs to
        // depth 1, where the root is looked for.
        EXPECT_EQ(creds.GetVerifyResult(1), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
        creds.ValidateChain(true, &e);
        EXPECT_FALSE(e.Test());
        creds.ValidateChain(false, &e);
        EXPECT_TRUE(Has(e, MsgNet::SslChainInvalid));
    }
}

TEST(NetSslCredentials, ExpiredIssuerFailsEvenRelaxed)
{
    Certs& c = Certs::Get();
    c.Chain();
    std::string dir = c.Path("");
    // An intermediate that expired yesterday, and a leaf it signed.
    ssltest::Openssl("x509 -req -in " + c.Path("int.csr") + " -CA " + c.Path("ca.crt") + " -CAkey " +
                     c.Path("ca.key") + " -CAcreateserial -days -1 -extfile " + c.Path("ca.ext") + " -out " +
                     c.Path("oldint.crt"));
    // The expired intermediate was made from int.csr and so has the same key as int.crt, which is
    // why int.key can sign for it. This leaf is valid for 2 days, leaving depth 1 as the only
    // expired one.
    ssltest::Openssl("x509 -req -in " + c.Path("leaf.csr") + " -CA " + c.Path("oldint.crt") + " -CAkey " +
                     c.Path("int.key") + " -CAcreateserial -days 2 -extfile " + c.Path("leaf.ext") + " -out " +
                     c.Path("oldleaf.crt"));
    Peer p(c.Path("oldleaf.crt"), {c.Path("oldint.crt")}, {c.Path("ca.crt")});
    NetSslCredentials creds;
    Error e;
    creds.SetPeerCertificate(p.leaf, p.untrusted, p.store, &e);
    // An expired issuer is only recorded at this stage, unlike an expired peer certificate, which
    // SetPeerCertificate refuses outright. ValidateChain turns the record into an error.
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(creds.GetVerifyResult(1), X509_V_ERR_CERT_HAS_EXPIRED);
    creds.ValidateChain(true, &e);
    EXPECT_TRUE(Has(e, MsgNet::SslCertInvalid));
    // Expiry is fatal even in relaxed mode, whereas an unknown root passes there.
    EXPECT_TRUE(e.IsFatal());
}

TEST(NetSslCredentials, PeerCertificateChecks)
{
    Certs& c = Certs::Get();
    c.Expired();
    X509* expired = LoadCert(c.Path("expired.crt"));
    NetSslCredentials creds;
    Error e;
    // No chain or store is given, so the refusal comes from the certificate's own dates.
    creds.SetPeerCertificate(expired, nullptr, nullptr, &e);
    EXPECT_TRUE(Has(e, MsgNet::SslCertDates));
    EXPECT_EQ(creds.GetCertificate(), nullptr);
    EXPECT_EQ(creds.GetFingerprint().Length(), 0);
    X509_free(expired);

    Error none;
    creds.SetPeerCertificate(nullptr, nullptr, nullptr, &none);
    EXPECT_TRUE(Has(none, MsgNet::SslNoCredentials));
}

// A self-signed certificate with the given common name and, when asked,
// one IP subjectAltName of the given raw bytes.
X509* MakeCert(const char* cn, const std::string& ipBytes = {})
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    X509* x = X509_new();
    // The field counts from zero: 2 means X.509 version 3, which extensions such as subjectAltName
    // require.
    X509_set_version(x, 2);
    // Validity starts a minute ago and ends in an hour, so the certificate is already valid when
    // the test uses it.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Using the subject as issuer, and signing with the certificate's own key below, makes it
    // self-signed.
    X509_set_issuer_name(x, name);
    if (!ipBytes.empty()) {
        GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
        GENERAL_NAME* g = GENERAL_NAME_new();
        ASN1_OCTET_STRING* ip = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(ip, reinterpret_cast<const unsigned char*>(ipBytes.data()),
                              static_cast<int>(ipBytes.size()));
        // Ownership moves along: g takes ip, names takes g, and GENERAL_NAMES_free releases all
        // three. The certificate keeps its own encoded copy.
        GENERAL_NAME_set0_value(g, GEN_IPADD, ip);
        sk_GENERAL_NAME_push(names, g);
        X509_add1_ext_i2d(x, NID_subject_alt_name, names, 0, 0);
        GENERAL_NAMES_free(names);
    }
    // Ed25519 has its hash built in, so no digest may be named here. Signing comes last because it
    // covers all the fields set above.
    X509_sign(x, key, nullptr);
    EVP_PKEY_free(key);
    return x;
}

TEST(NetSslCredentials, SubjectMatches)
{
    Certs& c = Certs::Get();
    c.SelfSigned();
    X509* local = LoadCert(c.Path("self.crt"));  // CN localhost, SAN localhost and 127.0.0.1
    X509* wildcard = MakeCert("*.example.com");
    // An IPv4 entry has 4 bytes, so 5 are malformed. The explicit length is needed because the
    // bytes include zeros, where a plain C string would end.
    X509* badIp = MakeCert("host", std::string("\x0a\x00\x00\x01\x02", 5));
    X509* v6 = MakeCert("host", std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 16));
    // The rows fix the matching rules. A plain name matches in any letter case, and a matching
    // address is enough when the name differs. A "*" covers exactly one label, so "a.example.com"
    // matches but "example.com" and "a.b.example.com" don't, and the part after it is compared
    // with case.
    struct Case {
        X509* cert;
        const char* name;
        const char* address;
        const ErrorId* expected;  // null: a match
    } cases[] = {
        {local, "LocalHost", nullptr, nullptr},
        {local, "other", "127.0.0.1", nullptr},
        {local, "other", "10.1.1.1", &MsgNet::SslSubject},
        {wildcard, "a.example.com", nullptr, nullptr},
        {wildcard, "example.com", nullptr, &MsgNet::SslSubject},
        {wildcard, "a.b.example.com", nullptr, &MsgNet::SslSubject},
        {wildcard, "a.Example.com", nullptr, &MsgNet::SslSubject},
        {badIp, "other", "10.0.0.1", &MsgNet::SslCertMalformed},
        {v6, "other", "::1", nullptr},
    };
    for (const Case& k : cases) {
        NetSslCredentials creds;
        Error e;
        creds.SetPeerCertificate(k.cert, nullptr, nullptr, &e);
        // Even the certificate with the malformed address gets through here; its subjectAltName is
        // first judged in ValidateSubject.
        ASSERT_FALSE(e.Test());
        StrView name(k.name);
        StrView address(k.address ? k.address : "");
        // A null address means that none is known, which is passed on as a null pointer and not as
        // an empty string.
        creds.ValidateSubject(&name, k.address ? &address : nullptr, &e);
        if (k.expected)
            EXPECT_TRUE(Has(e, *k.expected)) << k.name;
        else
            EXPECT_FALSE(e.Test()) << k.name;
    }
    NetSslCredentials creds;
    Error e;
    creds.SetPeerCertificate(local, nullptr, nullptr, &e);
    StrView other("other");
    creds.ValidateSubject(&other, nullptr, &e);
    StrBuf text;
    e.Fmt(text);
    EXPECT_STREQ(text.Text(), "Certificate's subject (localhost) doesn't match TARNPORT (other).");
    for (X509* x : {local, wildcard, badIp, v6})
        X509_free(x);
}

}  // namespace
