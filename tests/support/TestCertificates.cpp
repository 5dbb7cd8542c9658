// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

// Builds throwaway TLS credentials with OpenSSL and starts a feed server that uses them. makeIn
// creates a self-signed authority first, because its certificate and key sign the two server
// certificates, then writes everything as PEM files and returns their paths. The unique_ptr
// aliases over these deleters own the OpenSSL and stdio handles, so they are released when check()
// throws part way. startSecureFeedServer takes the paths, not the objects, so the files must still
// exist when it is called.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose, which
// does not accept null.
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;
using File = std::unique_ptr<std::FILE, FileClose>;

// Turns OpenSSL's return codes into exceptions; `what` ends the message and names the step, the
// extension value or the path that failed.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("making the test certificates: ") + what);
}

Key newKey()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "key");
    return key;
}

void addExtension(X509* certificate, X509V3_CTX& context, int nid, const char* value)
{
    // X509_add_ext stores a copy, at the end of the list for -1, so the extension made here is
    // still ours to free.
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension && X509_add_ext(certificate, extension, -1) == 1, value);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by `issuer` with `issuerKey`, or by itself
// when there is no issuer. `extensions` are (nid, value) pairs in OpenSSL's configuration syntax.
Certificate newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                           std::initializer_list<std::pair<int, const char*>> extensions)
{
    // Counts on across calls, because an issuer's certificates are told apart by serial number: in
    // a first makeIn the authority gets 1 and the server certificates 2 and 3.
    static long serial = 1;
    Certificate certificate(X509_new());
    X509* c = certificate.get();
    // X.509 numbers versions from zero, so 2 means version 3, the one that allows extensions.
    check(c && X509_set_version(c, 2) == 1, "version");
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
    X509_gmtime_adj(X509_getm_notBefore(c), -60 * 60);
    X509_gmtime_adj(X509_getm_notAfter(c), 24 * 60 * 60);
    check(X509_set_pubkey(c, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // The issuer name is copied, so for a self-signed certificate the CN must already be in `name`
    // at this point.
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Extension values are worked out from this context: "hash" digests the subject's public key,
    // and "keyid" copies the issuer's key identifier. So the public key is set earlier, and the
    // authority carries a subject key identifier of its own.
    X509V3_set_ctx(&context, issuer ? issuer : c, c, nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions)
        addExtension(c, context, nid, value);
    // Signing comes last because the signature covers all the fields above. X509_sign returns the
    // signature's length, or 0 on failure, hence the comparison with zero.
    check(X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signature");
    return certificate;
}

void writeCertificate(const std::string& path, X509* certificate)
{
    const File file(std::fopen(path.c_str(), "w"));
    check(file && PEM_write_X509(file.get(), certificate) == 1, path.c_str());
}

void writeKey(const std::string& path, EVP_PKEY* key)
{
    const File file(std::fopen(path.c_str(), "w"));
    check(file && PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, path.c_str());
}

}  // namespace

TestCertificates TestCertificates::makeIn(const std::string& folder)
{
    const Key authorityKey = newKey();
    const Certificate authority = newCertificate(authorityKey.get(), "NUV test authority", nullptr, nullptr,
                                                 {{NID_basic_constraints, "critical,CA:TRUE"},
                                                  {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                                  {NID_subject_key_identifier, "hash"}});
    const Key serverKey = newKey();
    // Both server certificates share the key, the issuer and the usage, and differ just in their
    // names, so a client that trusts the authority can refuse one of them for its host name alone.
    auto serverCertificate = [&](const char* commonName, const char* alternativeNames) {
        return newCertificate(serverKey.get(), commonName, authority.get(), authorityKey.get(),
                              {{NID_basic_constraints, "critical,CA:FALSE"},
                               {NID_key_usage, "critical,digitalSignature"},
                               {NID_ext_key_usage, "serverAuth"},
                               {NID_subject_key_identifier, "hash"},
                               {NID_authority_key_identifier, "keyid"},
                               {NID_subject_alt_name, alternativeNames}});
    };

    const TestCertificates files{folder + "/authority.pem", folder + "/server-key.pem", folder + "/loopback.pem",
                                 folder + "/other-name.pem"};
    writeCertificate(files.authority, authority.get());
    writeKey(files.privateKey, serverKey.get());
    writeCertificate(files.loopback, serverCertificate("127.0.0.1", "IP:127.0.0.1,DNS:localhost").get());
    writeCertificate(files.otherName, serverCertificate("elsewhere.example", "DNS:elsewhere.example").get());
    return files;
}

std::unique_ptr<nuv::tools::FeedServer> startSecureFeedServer(const TestCertificates& certificates)
{
    auto server =
        std::make_unique<nuv::tools::FeedServer>(nuv::tools::FeedServer::defaultEpisodes(),
                                                 nuv::tools::TlsFiles{certificates.loopback, certificates.privateKey});
    server->start();
    return server;
}
