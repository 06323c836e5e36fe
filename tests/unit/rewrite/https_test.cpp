// One exchange over TLS, with a certificate made for this run and trusted only by this test's
// transport.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "call_recorder.hpp"
#include "loopback_server.hpp"
#include "platform/linux/net/curl_transport.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Runs a rewrite call over TLS twice: once with a transport given the server's own certificate as
// its authority, and once with the default transport, where the call must fail. Each test makes a
// key and a self-signed certificate in a temporary folder, starts a loopback server from them and
// puts its address in CORVANE_SERVER_URL before start_rewrite runs. The folder is declared first
// and so destroyed last, after the server and transport that were given paths inside it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvane-tls-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// True only when the shell reports exit status 0, so a missing openssl shows up as false. The IP
// entry in subjectAltName has to match the host in the server's base URL, 127.0.0.1.
bool make_certificate(const fs::path& folder) {
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
      " -keyout '" +
      (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() +
      "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(RewriteOverHttps, StreamsFromATrustedLoopbackServer) {
  TempFolder folder;
  ASSERT_TRUE(make_certificate(folder.path()));
  testing::LoopbackServer server(folder.path() / "cert.pem", folder.path() / "key.pem");
  setenv("CORVANE_SERVER_URL", server.base_url().c_str(), 1);

  RewriteState state;
  auto transport = linux_net::create_curl_transport({.ca_file = folder.path() / "cert.pem"});
  ASSERT_TRUE(transport);
  state.http_client = *transport;

  // Queued before the call starts, because a request that finds no scripted answer gets a 503.
  auto body = server.answer_next(200);
  body->push_piece("보안 연결로 ");
  body->push_piece("받았습니다.");
  body->push(testing::EndBody{});
  testing::CallRecorder call;
  start_rewrite(
      state, [] { return std::optional<std::string>("demo-code"); },
      RewriteArgs{"받았어", "peer", std::nullopt, false}, call.sink(), call.done());
  ASSERT_TRUE(call.wait_for_done().has_value());
  EXPECT_EQ(call.text(), "보안 연결로 받았습니다.");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer demo-code");
}

// The same server is refused by a transport that trusts only the system's authorities.
TEST(RewriteOverHttps, AnUntrustedCertificateIsAConnectionFailure) {
  TempFolder folder;
  ASSERT_TRUE(make_certificate(folder.path()));
  testing::LoopbackServer server(folder.path() / "cert.pem", folder.path() / "key.pem");
  setenv("CORVANE_SERVER_URL", server.base_url().c_str(), 1);

  RewriteState state;
  auto transport = create_http_transport();
  ASSERT_TRUE(transport);
  state.http_client = *transport;
  testing::CallRecorder call;
  start_rewrite(
      state, [] { return std::optional<std::string>("demo-code"); },
      RewriteArgs{"받았어", "peer", std::nullopt, false}, call.sink(), call.done());
  const auto outcome = call.wait_for_done();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, "network");
  // The handshake fails before any HTTP is sent, so the server's handler has nothing to record.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace corvane
