// Verification of a peer's certificates: the verifier's results per depth,
// the chain and subject verdicts of the trust check, chain order and the
// trace forms of names.
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "net/netutils.h"
#include "net/sslcredentials.h"
#include "support/base/debug.h"
#include "support/base/error.h"
#include "net/msgs_net.h"
#include "support/base/msgs_os.h"

namespace {

// Level 2 traces names, results by depth and subject matches. Level 1 is enough for the complaints
// about malformed alternative names.
bool Trace(int level) { return DebugLevel(DT_SSL) >= level; }

// Failures that a relaxed check only traces.
bool IsTolerable(int code)
{
    // ValidateChain uses this list twice: to decide what a relaxed check may pass over, and to
    // pick the final message, SslChainInvalid for a listed code and SslCertInvalid for the rest.
    // An expired certificate is not listed, so it fails a relaxed check too, while a self-signed
    // one at depth 0 is only traced there.
    switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_INVALID_CA:
        return true;
    default:
        return false;
    }
}

void PrintPolicySet(const char* name, STACK_OF(X509_POLICY_NODE) * set, StrBuf& out, const char* separator)
{
    out << name << " Policies:";
    // A missing set and an empty one print alike. PrintPolicies passes null when the context holds
    // no policy tree.
    if (!set || sk_X509_POLICY_NODE_num(set) <= 0) {
        out << " <empty>" << separator;
        return;
    }
    out << separator;
    for (int i = 0; i < sk_X509_POLICY_NODE_num(set); ++i) {
        // Nodes and their object identifiers belong to the policy tree, which the context owns, so
        // nothing is freed here.
        const ASN1_OBJECT* oid = X509_policy_node_get0_policy(sk_X509_POLICY_NODE_value(set, i));
        char text[128] = "";
        // The last argument asks for the dotted number instead of a name. Text longer than the
        // buffer is cut to fit.
        OBJ_obj2txt(text, sizeof text, oid, 1);
        out << "  " << text << separator;
    }
}

void PrintPolicies(X509_STORE_CTX* context, StrBuf& out, const char* separator)
{
    X509_POLICY_TREE* tree = X509_STORE_CTX_get0_policy_tree(context);
    out << "Require explicit Policy: " << (X509_STORE_CTX_get_explicit_policy(context) ? "True" : "False")
        << separator;
    PrintPolicySet("Authority", tree ? X509_policy_tree_get0_policies(tree) : nullptr, out, separator);
    PrintPolicySet("User", tree ? X509_policy_tree_get0_user_policies(tree) : nullptr, out, separator);
}

// The slot in which a store context carries its NetSslCredentials, -1 until MakeVerifyIndex has
// run. One index serves the whole process; InitVerifyIndex hands it out.
int verifyIndex = -1;
CRYPTO_ONCE verifyOnce = CRYPTO_ONCE_STATIC_INIT;

void MakeVerifyIndex()
{
    verifyIndex = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
}

// Builds one trace line for a subject or an issuer. Label "server cert" with number 0 gives "+ #0
// server cert: Subject: " and then the name. A negative number drops the "#" part, and an empty
// label leaves just the number and a colon.
void PrintCertName(const char* label, int number, X509* cert, const char* lineEnd, const char* kind, bool subject)
{
    StrBuf text;
    text << "+";
    if (number >= 0)
        text << " #" << number;
    if (label && *label)
        text << " " << label << ": ";
    else if (number >= 0)
        text << ": ";
    text << kind;
    if (cert) {
        StrBuf name;
        NetSslCredentials::OneLineName(subject ? X509_get_subject_name(cert) : X509_get_issuer_name(cert), name);
        text << name;
    } else {
        text << "<no cert>";
    }
    DebugOutput::Printf("%s%s", text.Text(), lineEnd);
}

}  // namespace

void NetSslCredentials::PrintCertSubject(const char* label, int number, X509* cert, const char* lineEnd)
{
    PrintCertName(label, number, cert, lineEnd, "Subject: ", true);
}

void NetSslCredentials::PrintCertIssuer(const char* label, int number, X509* cert, const char* lineEnd)
{
    // The second space after the colon makes this heading as wide as "Subject: ", so the two names
    // line up in the trace.
    PrintCertName(label, number, cert, lineEnd, "Issuer:  ", false);
}

// Lists the DNS and IP alternative names, one entry each, and skips other kinds. With out given
// the text is appended there for an error message; without it the text goes to the trace, and
// nothing is printed when no entry qualified.
void NetSslCredentials::PrintCertAltNames(const char* label, int number, X509* cert, const char* lineEnd,
                                          StrBuf* out)
{
    StrBuf text;
    // The library decodes the extension into a new structure that the caller owns, hence the free
    // after the loop. It is null when the certificate has no such extension.
    GENERAL_NAMES* names =
        cert ? static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)) : nullptr;
    int printed = 0;
    int labelWidth = label ? static_cast<int>(strlen(label)) : 0;
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
        StrBuf value;
        const char* kind;
        if (g->type == GEN_DNS) {
            const unsigned char* data = ASN1_STRING_get0_data(g->d.dNSName);
            int length = ASN1_STRING_length(g->d.dNSName);
            // An ASN.1 string carries its own length and may hold zero bytes. A name that is empty
            // or would end early as C text is left out of the listing; ValidateSubject treats an
            // early end as an error instead.
            if (length <= 0 || static_cast<int>(strnlen(reinterpret_cast<const char*>(data), length)) != length)
                continue;
            value.Set(reinterpret_cast<const char*>(data), length);
            kind = "DNS";
        } else if (g->type == GEN_IPADD) {
            int length = ASN1_STRING_length(g->d.iPAddress);
            // Four bytes are an IPv4 address and sixteen an IPv6 one. Any other size is shown by
            // its byte count, since there is no address text for it.
            if (length == 4 || length == 16)
                NetUtils::RawAddressText(ASN1_STRING_get0_data(g->d.iPAddress), length == 16, value);
            else
                value << "<" << length << " bytes>";
            kind = "IP";
        } else {
            continue;
        }
        text << "+ #" << number << "/";
        // The letter follows the position in the extension, not the count of printed lines: if
        // entry 0 is an e-mail address and entry 1 a DNS name, the first line printed for
        // certificate 0 begins "+ #0/b".
        char letter = static_cast<char>('a' + i);
        text.Append(&letter, 1);
        if (!printed++) {
            text << " " << (label ? label : "");
        } else {
            // Later lines get blanks in place of the label. A label of 11 characters took 12
            // columns with its leading space, so 12 blanks keep the colons aligned.
            for (int b = 0; b < labelWidth + 1; ++b)
                text.Append(" ", 1);
        }
        text << " : " << kind << ":" << value << lineEnd;
    }
    GENERAL_NAMES_free(names);
    if (out)
        out->Append(text);
    else if (text.Length())
        DebugOutput::Printf("%s%s", text.Text(), "");
}

void NetSslCredentials::PrintVerifyErrorDetail(int code, X509* cert, const char* separator, StrBuf& out)
{
    StrBuf text;
    // Adds the one field that explains the failure: the issuer that was not found, or the date
    // that was not met. Other codes add nothing, so callers can pass any code without testing it
    // first.
    switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        OneLineName(cert ? X509_get_issuer_name(cert) : nullptr, text);
        out << "issuer= " << text << separator;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        NetSslCredentials::TimeText(cert ? X509_get0_notBefore(cert) : nullptr, text);
        out << "notBefore=" << text << separator;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        NetSslCredentials::TimeText(cert ? X509_get0_notAfter(cert) : nullptr, text);
        out << "notAfter=" << text << separator;
        break;
    default:
        break;
    }
}

// Checks that each certificate is followed by its issuer, comparing names only and no signatures.
// Returns true when the order is wrong, with e set, and false when it is right.
bool NetSslCredentials::CheckCertChainOrder(X509* cert, Error* e)
{
    if (!cert) {
        DebugOutput::Printf("NetSslCredentials::CheckCertChainOrder : server cert is NULL\n");
        e->Set(MsgNet::SslChainInvalid);
        return true;
    }
    if (Trace(2)) {
        PrintCertSubject("server cert", 0, cert, "\n");
        PrintCertIssuer("           ", 0, cert, "\n");
        PrintCertAltNames("server alt subject", 0, cert, "\n");
    }
    bool failed = false;
    X509* previous = cert;
    for (int i = 0; i < chain.Count(); ++i) {
        X509* entry = GetChainCert(i);
        if (!entry) {
            DebugOutput::Printf("Warning: Skipping NULL X.509 certificate #%d in chain\n", i);
            // The previous certificate stays as it was, so the next one present is compared with
            // the last one seen before the gap.
            continue;
        }
        if (Trace(2)) {
            PrintCertSubject("chain  cert", i + 1, entry, "\n");
            PrintCertIssuer("           ", i + 1, entry, "\n");
            PrintCertAltNames("chain alt subject", i + 1, entry, "\n");
        }
        // X509_NAME_cmp returns 0 for equal names. The server certificate counts as #0 and chain
        // entry i as #i+1, so entry 0 has to be the issuer of the server certificate.
        if (X509_NAME_cmp(X509_get_issuer_name(previous), X509_get_subject_name(entry))) {
            StrBuf subject, issuer, next;
            OneLineName(X509_get_subject_name(previous), subject);
            OneLineName(X509_get_issuer_name(previous), issuer);
            OneLineName(X509_get_subject_name(entry), next);
            DebugOutput::Printf("* Incorrect cert chain: cert #%d '%s' was signed by '%s' but the next cert was #%d "
                                "'%s'.\n* Each certificate in the certificate file must be signed by the following "
                                "certificate (if any).\n",
                                i, subject.Text(), issuer.Text(), i + 1, next.Text());
            e->Set(MsgNet::SslChainInvalid);
            failed = true;
        }
        // The walk goes on from this entry even after a mismatch, so every wrong link is traced in
        // one pass and not just the first.
        previous = entry;
    }
    return failed;
}

int NetSslCredentials::InitVerifyIndex()
{
    // Several threads may verify their first peer at once. The once-guard gives them all the same
    // index, which SetPeerCertificate and VerifyCallback must share to find the object.
    CRYPTO_THREAD_run_once(&verifyOnce, MakeVerifyIndex);
    return verifyIndex;
}

// Takes over the peer's certificate and records how it verifies, without judging the chain: e
// reports only a missing certificate, a bad date range or a failed fingerprint. The outcome of the
// trust check waits in verifyResults and chain until ValidateChain reads it.
void NetSslCredentials::SetPeerCertificate(X509* cert, STACK_OF(X509) * untrusted, X509_STORE* store, Error* e)
{
    if (!cert) {
        e->Set(MsgNet::SslNoCredentials);
        return;
    }
    // Results of an earlier peer must go first, or ValidateChain and IsSelfSigned would mix them
    // with the new ones.
    verifyResults.Reset();
    ReleaseCredentials(true, true);
    // Our own references keep the peer's certificates valid for the trust
    // check however long the connection object lives.
    ownsKey = false;
    ownsCert = true;
    X509_up_ref(cert);
    certificate = cert;
    fingerprint.Clear();
    ValidateCertDateRange(certificate, e);
    if (!e->Test())
        GetFingerprintFromCert(e);
    if (e->Test()) {
        // Gives back the reference taken above, so a refused certificate leaves neither a pointer
        // nor a fingerprint behind.
        X509_free(certificate);
        certificate = nullptr;
        fingerprint.Clear();
        return;
    }
    // Without a store there are no trust anchors to verify against. The certificate and
    // fingerprint are kept, and no results are recorded.
    if (!store)
        return;
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    if (context && X509_STORE_CTX_init(context, store, cert, untrusted)) {
        X509_STORE_CTX_set_purpose(context, X509_PURPOSE_ANY);
        X509_STORE_CTX_set_verify_cb(context, &NetSslCredentials::VerifyCallback);
        X509_STORE_CTX_set_flags(context, 0);
        // The callback is a plain function and reaches this object only through the slot, so it
        // has to be filled before verification starts.
        X509_STORE_CTX_set_ex_data(context, InitVerifyIndex(), this);
        // What counts is what the callback recorded, not the verdict.
        X509_verify_cert(context);
        // A failed verification can leave entries in the thread's error queue, where a later call
        // on the connection could take them for its own.
        ERR_clear_error();
    }
    X509_STORE_CTX_free(context);
}

// Called by the library during X509_verify_cert, possibly more than once for a depth; the last
// code for a depth stands. Stores the code and keeps the certificate, so that ValidateChain can
// name it after the context is gone.
int NetSslCredentials::VerifyCallback(int ok, X509_STORE_CTX* context)
{
    auto* self = static_cast<NetSslCredentials*>(X509_STORE_CTX_get_ex_data(context, InitVerifyIndex()));
    if (!self)
        return ok;
    X509* cert = X509_STORE_CTX_get_current_cert(context);
    int err = X509_STORE_CTX_get_error(context);
    int depth = X509_STORE_CTX_get_error_depth(context);
    if (cert && depth >= 0) {
        self->verifyResults[depth] = err;
        // The library usually reports from the root down to the leaf, so the deepest entry can
        // come first. For depth 2 in an empty chain two nulls are added, the certificate goes to
        // index 1, and index 0 waits for depth 1.
        while (self->chain.Count() < depth)
            self->chain.Put(nullptr);
        // Depth 0 is the peer itself, held in certificate; depth n is chain entry n - 1.
        if (depth >= 1) {
            X509* old = self->GetChainCert(depth - 1);
            if (old != cert) {
                // The context releases its certificates when it is freed, so the chain needs a
                // reference of its own. The entry it replaces gives its reference back, and
                // freeing null does nothing.
                X509_up_ref(cert);
                self->chain.Exchange(depth - 1, cert);
                X509_free(old);
            }
        }
    }
    if (Trace(2)) {
        StrBuf text, name;
        text << "depth=" << depth << " ";
        if (cert) {
            OneLineName(X509_get_subject_name(cert), name);
            text << name << "\n";
        } else {
            text << " <no cert>\n";
        }
        if (!ok) {
            text << "verify error:num=" << err << ":" << X509_verify_cert_error_string(err) << "\n";
            PrintVerifyErrorDetail(err, cert, "\n", text);
            if (err == X509_V_ERR_NO_EXPLICIT_POLICY)
                PrintPolicies(context, text, "\n");
        }
        // The library passes 2 instead of 1 when it reports the outcome of policy checking, the
        // one success for which the policies are worth printing.
        if (err == X509_V_OK && ok == 2) {
            PrintPolicies(context, text, "\n");
            text << "verify return:" << ok << "\n";
        } else if (ok) {
            text << "verify return:" << ok << "\n";
        }
        DebugOutput::Printf("%s", text.Text());
    }
    // The library's decision goes back unchanged: a 0 ends the verification at that certificate,
    // so other depths may stay without a result.
    return ok;
}

// Judged by the recorded depths alone: a result for the peer and none for an issuer above it.
// Names are not compared, and the answer means something only after SetPeerCertificate has
// verified against a store.
bool NetSslCredentials::IsSelfSigned() { return verifyResults[0] != -1 && verifyResults[1] == -1; }

void NetSslCredentials::ValidateChain(bool relaxed, Error* e)
{
    if (e->Test())
        return;
    if (Trace(2))
        DebugOutput::Printf("NetSslCredentials::ValidateChain checking for verify errors\n");
    // Goes through the depths from the peer upwards and stops at the first failure that counts,
    // because that sets e.
    for (int i = 0; !e->Test(); ++i) {
        int d = verifyResults[i];
        // -1 means no result, which is not yet the end. If verification stopped at depth 1, depth
        // 0 has none: with one chain entry, i = 0 gives 1 > 1, false, and the loop goes on to the
        // failure at i = 1. At i = 2 it ends.
        if (d == -1) {
            if (i + 1 > chain.Count())
                break;
            continue;
        }
        if (d == X509_V_OK)
            continue;
        bool tolerable = IsTolerable(d);
        X509* cert = i == 0 ? certificate : GetChainCert(i - 1);
        if (!cert) {
            DebugOutput::Printf("Warning: Skipping NULL X.509 certificate #%d in chain\n", i - 1);
            continue;
        }
        StrBuf description, name;
        OneLineName(X509_get_subject_name(cert), name);
        description << "depth=" << i << " " << name << " depth=" << i << " ";
        PrintCertAltNames("", i, cert, " ", &description);
        PrintVerifyErrorDetail(d, cert, " ", description);
        char libraryText[256];
        ERR_error_string_n(static_cast<unsigned long>(d), libraryText, sizeof libraryText);
        const char* verifierText = X509_verify_cert_error_string(d);
        if (relaxed && tolerable) {
            if (Trace(2))
                DebugOutput::Printf("%s ignoring failure: %s: %s %s\n",
                                    "NetSslCredentials::ValidateChain X509_verify_cert", libraryText, verifierText,
                                    description.Text());
            continue;
        }
        // The detailed text is set first and the general verdict after it, so e receives both the
        // cause and the class of failure.
        e->Set(MsgOs::Net) << "NetSslCredentials::ValidateChain X509_verify_cert" << libraryText << verifierText
                           << description;
        e->Set(tolerable ? MsgNet::SslChainInvalid : MsgNet::SslCertInvalid);
    }
}

// Accepts the certificate if its common name or an alternative name equals the name or address
// given. Tries the common name first, then a wildcard in it, then the alternative names. With no
// certificate, or neither text given, it returns without comparing and leaves e as it was.
void NetSslCredentials::ValidateSubject(const StrPtr* name, const StrPtr* address, Error* e)
{
    if (!certificate || (!name && !address))
        return;
    if (Trace(2))
        DebugOutput::Printf("NetSslCredentials::ValidateSubject checking for subject match\n");
    char cnText[256] = "";
    // A negative result means the subject has no common name. The empty text lets the alternative
    // names decide.
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, cnText, sizeof cnText) < 0)
        cnText[0] = 0;
    StrView cn(cnText);
    auto matched = [](const char* how, const char* a, const char* b) {
        if (Trace(2)) {
            if (b)
                DebugOutput::Printf("NetSslCredentials::ValidateSubject matched: Wildcard CN (%s) == %s\n", a, b);
            else
                DebugOutput::Printf("NetSslCredentials::ValidateSubject matched: %s == %s\n", how, a);
        }
    };
    if (name && !name->CCompare(cn)) {
        matched("CN", name->Text(), nullptr);
        return;
    }
    if (address && !address->CCompare(cn)) {
        matched("CN", address->Text(), nullptr);
        return;
    }
    if (name && cn.Length() > 2 && cnText[0] == '*' && cnText[1] == '.') {
        const char* dot = strchr(name->Text(), '.');
        if (dot && !strcmp(cnText + 1, dot)) {
            matched(nullptr, cnText, name->Text());
            return;
        }
    }
    GENERAL_NAMES* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    bool found = false;
    for (int i = 0; names && !found && !e->Test() && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
        if (g->type == GEN_DNS && name) {
            const char* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName));
            int length = ASN1_STRING_length(g->d.dNSName);
            int textLength = static_cast<int>(strnlen(data, length));
            // A zero byte inside the name would make it read shorter than it is: the 12 bytes of
            // "a.com", a zero and ".b.com" would read as 5 characters. Such a certificate is
            // refused as malformed, not merely passed over.
            if (length != textLength) {
                if (Trace(1))
                    DebugOutput::Printf(
                        "NetSslCredentials::ValidateSubject SAN length (%d) doesn't match string length (%d)!\n",
                        length, textLength);
                e->Set(MsgNet::SslCertMalformed);
                break;
            }
            StrBuf san;
            san.Set(data, length);
            if (!san.CCompare(*name)) {
                matched("SAN", name->Text(), nullptr);
                found = true;
            }
        } else if (g->type == GEN_IPADD && address && g->d.iPAddress && ASN1_STRING_length(g->d.iPAddress) > 0) {
            int length = ASN1_STRING_length(g->d.iPAddress);
            if (length != 4 && length != 16) {
                if (Trace(1))
                    DebugOutput::Printf("NetSslCredentials::ValidateSubject Bad sized IP Address in cert: %d\n",
                                        length);
                e->Set(MsgNet::SslCertMalformed);
                break;
            }
            StrBuf text;
            // The certificate holds raw bytes, so they are turned into text for the comparison.
            // The address given must therefore be written in the form RawAddressText produces.
            NetUtils::RawAddressText(ASN1_STRING_get0_data(g->d.iPAddress), length == 16, text);
            if (!text.CCompare(*address)) {
                matched("SAN", address->Text(), nullptr);
                found = true;
            }
        }
    }
    // Errors leave the loop by break and not by return, so the decoded names are freed on every
    // path.
    GENERAL_NAMES_free(names);
    // A malformed entry has already set its own error, which is not covered by a mismatch message.
    if (!found && !e->Test())
        e->Set(MsgNet::SslSubject) << cn << (name ? *name : StrView(""));
}
