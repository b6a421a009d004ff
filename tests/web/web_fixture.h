#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/accounts.h"
#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "web/http_resource.h"
#include "web/http_server.h"
#include "web_client.h"

namespace vellora::testing {

// A resource whose Serve is given by the test.
class ScriptedResource : public TQFhttpresource {
 public:
  using Script = std::function<int(ScriptedResource&, HttpRequest&)>;
  ScriptedResource(std::string name, int level, bool second_pass, Script script)
      : TQFhttpresource(std::move(name), level, second_pass), script_(std::move(script)) {}
  int Serve(HttpRequest& request) override { return script_(*this, request); }

 private:
  Script script_;
};

// A resource that replies with a fixed text.
inline std::unique_ptr<ScriptedResource> TextResource(std::string name, int level, std::string text,
                                                      bool second_pass = false) {
  return std::make_unique<ScriptedResource>(std::move(name), level, second_pass,
                                            [text](ScriptedResource& self, HttpRequest&) {
                                              self.SetContentType("text/plain");
                                              self.SetRaw(text.data(), text.size());
                                              return TQFhttpresource::kReplied;
                                            });
}

// Base64 of `text`, written here independently of the server's decoder.
inline std::string Base64(const std::string& text) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < text.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(text[i]) << 16;
    if (i + 1 < text.size()) group |= static_cast<uint8_t>(text[i + 1]) << 8;
    if (i + 2 < text.size()) group |= static_cast<uint8_t>(text[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < text.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// A web server on a free loopback port with "/vellora/" as its prefix, its web folders in a
// temporary folder, two accounts: "op" (level 1, password "op-pass") and "boss" (level 4,
// password "boss-pass"), and a parameter registry of its own holding
// "TQF.DisableHTTPAuthentication".
class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TQFsocket::SetListenAddress("127.0.0.1");
    log_start_ = TheLog().write_count();
    ASSERT_TRUE(platform::MakeDirectory(WebFolder()));
    ASSERT_TRUE(platform::MakeDirectory(dir_.File("fallback")));
    ASSERT_EQ(accounts_.CreateAccount(AccountList::kUsers, "op", "op-pass", "op-pass", 1), 0);
    ASSERT_EQ(accounts_.CreateAccount(AccountList::kAdmins, "boss", "boss-pass", "boss-pass", 4),
              0);
    constexpr int kNever = 3600 * 1000;
    parameters_.SetSaverTimingsForTest(kNever, kNever);
    parameters_.Load();  // false: there is no TQF.par, and none is needed
  }

  void TearDown() override {
    if (server_) server_->Close();
    server_.reset();
  }

  // Starts the server; `adjust` may change the options first.
  void StartServer(const std::function<void(HttpServerOptions&)>& adjust = {}) {
    HttpServerOptions options;
    options.web_folder = WebFolder();
    options.fallback_folder = dir_.File("fallback");
    options.accounts = &accounts_;
    options.parameters = &parameters_;
    if (adjust) adjust(options);
    server_ = std::make_unique<TQFhttp>("/vellora/", options);
    ASSERT_TRUE(server_->Listen("HTTP", 0, true, true));
  }

  int port() const { return server_->local_port(); }
  std::string WebFolder() const { return dir_.File("http"); }

  std::vector<std::string> Logged() const { return LoggedSince(log_start_); }
  bool LoggedLine(const std::string& text) const {
    auto lines = Logged();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  // Waits (bounded) for a line the server logs after it has replied.
  bool WaitForLine(const std::string& text) const {
    for (int i = 0; i < 500 && !LoggedLine(text); ++i) platform::SleepMs(10);
    return LoggedLine(text);
  }

  void SetAuthenticationDisabled(bool disabled) { disable_authentication_.SetNumber(disabled); }

  TempDir dir_;
  AccountStore accounts_{dir_.path()};
  ParameterRegistry parameters_{dir_.path()};
  // Before the registry is gone.
  TQFparameter disable_authentication_{
      "TQF.DisableHTTPAuthentication", 0, 0, 1, kUnbound<uint8_t>, 0, "%.0lf", {}, &parameters_};
  std::unique_ptr<TQFhttp> server_;
  uint64_t log_start_ = 0;
};

}  // namespace vellora::testing
