/*
 * Builds a self-signed P-256 certificate in memory with OpenSSL and can write it out as PEM. The
 * constructor fills in the fields, adds the extensions and signs last, since the signature covers
 * all that was set before it. The object owns both the key and the certificate until its
 * destructor; only the certificate is written to a file.
 */
#include "support/test_certificate.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace quorvane::test {
namespace {

bool AddExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject are the same certificate, as it signs itself.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  // X509_add_ext stores a copy, so the extension is freed here either way; -1 appends it.
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

}  // namespace

TTestCertificate::TTestCertificate() : key_(EVP_EC_gen("P-256")), certificate_(X509_new()) {
  const auto name_entry = [this](X509_NAME* name) {
    return X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                                      0) == 1;
  };
  // The chain stops at the first failure. Version 2 means X.509 v3, as the field counts from zero,
  // and extensions need v3. The public key has to be set before the subject key identifier, whose
  // "hash" is computed from it.
  const bool made = key_ && certificate_ && X509_set_version(certificate_, 2) == 1 &&
                    ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600) &&
                    X509_gmtime_adj(X509_getm_notAfter(certificate_), 7L * 24 * 3600) &&
                    name_entry(X509_get_subject_name(certificate_)) &&
                    X509_set_issuer_name(certificate_, X509_get_subject_name(certificate_)) == 1 &&
                    X509_set_pubkey(certificate_, key_) == 1 &&
                    AddExtension(certificate_, NID_basic_constraints, "critical,CA:TRUE") &&
                    AddExtension(certificate_, NID_subject_key_identifier, "hash") &&
                    AddExtension(certificate_, NID_subject_alt_name, "IP:127.0.0.1") &&
                    X509_sign(certificate_, key_, EVP_sha256()) > 0;
  // A constructor that throws gets no destructor call, so both are freed here; the free functions
  // accept null.
  if (!made) {
    X509_free(certificate_);
    EVP_PKEY_free(key_);
    throw std::runtime_error("test certificate: OpenSSL could not make one");
  }
}

TTestCertificate::~TTestCertificate() {
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}

void TTestCertificate::WritePem(const std::string& path) const {
  FILE* file = std::fopen(path.c_str(), "w");
  const bool written = file && PEM_write_X509(file, certificate_) == 1;
  if (file) std::fclose(file);
  if (!written) throw std::runtime_error("test certificate: cannot write " + path);
}

}  // namespace quorvane::test
