// A self-signed certificate for 127.0.0.1, made afresh for each test run (no key is kept in the
// tree), for HTTPS servers in tests and the clients told to trust it.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace quorvane::test {

class TTestCertificate {
 public:
  // Throws std::runtime_error when OpenSSL cannot make one.
  TTestCertificate();
  ~TTestCertificate();
  TTestCertificate(const TTestCertificate&) = delete;
  TTestCertificate& operator=(const TTestCertificate&) = delete;

  X509* Certificate() const { return certificate_; }
  EVP_PKEY* Key() const { return key_; }
  // Writes the certificate as PEM to path: the file a client trusts. Throws std::runtime_error.
  void WritePem(const std::string& path) const;

 private:
  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
};

}  // namespace quorvane::test
