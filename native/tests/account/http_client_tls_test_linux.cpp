// Certificates are always checked for https: a server on 127.0.0.1 with a
// self-signed certificate is refused before any request reaches it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <thread>

#include "platform/http_client.h"

namespace ambertide::platform {
namespace {

using namespace std::chrono_literals;

// Owns a P-256 key and a certificate whose issuer is its own subject and which it signs itself, so
// no trusted authority stands behind it. The destructor frees both.
struct SelfSigned {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;

  SelfSigned() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    // The value 2 means an X.509 v3 certificate, the version that allows extensions such as the
    // subject alternative name added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour before now to an hour after, so an expired or not-yet-valid date cannot
    // be why the client refuses it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // Names the very address the client dials, so only the trust check can fail.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* alt_name =
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, alt_name, -1);
    X509_EXTENSION_free(alt_name);
    // Signing with the certificate's own key is what makes it self-signed.
    X509_sign(cert, key, EVP_sha256());
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TEST(HttpClientTls, SelfSignedCertificateIsRefused) {
  SelfSigned identity;
  ASSERT_NE(identity.key, nullptr);
  httplib::SSLServer server(identity.cert, identity.key);
  ASSERT_TRUE(server.is_valid());
  // Counts calls to the handler; zero at the end shows the request never reached it.
  std::atomic<int> served{0};
  server.Get("/x", [&](const httplib::Request&, httplib::Response& response) {
    ++served;
    response.set_content("[]", "application/json");
  });
  // Binds a free port on loopback and returns it; a value of zero or below means the bind failed.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });

  const auto client = make_http_client({60s, 60s});
  const auto answer =
      client->send({"GET", "https://127.0.0.1:" + std::to_string(port) + "/x", {}, std::nullopt});
  // The server is stopped and its thread joined before the assertions. A failed ASSERT returns
  // early, and a std::thread destroyed while still joinable ends the program.
  server.stop();
  thread.join();

  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, TransportFailure::tls) << answer.error().message;
  EXPECT_NE(answer.error().message.find("certificate"), std::string::npos)
      << answer.error().message;
  EXPECT_EQ(served, 0);
}

}  // namespace
}  // namespace ambertide::platform
