// The two ends of a call, each of which meets a script in place of the other.
#pragma once

#include <functional>

#include "fuzz/network.h"
#include "support/echo.h"

namespace wex::fuzz {

inline constexpr char kTcp[] = "tcp_127.0.0.1_1";

// Starts a runtime over the scripted network, and defines the types of the site.
void StartSite(test::Threading threading = test::Threading::kSingle);

// A type with one method, "Relay", which gives a pickle back without looking into it.
wex_Class* RelayType();

// Has the script call a new server with the objects "echo", "relay", "collected" and the web resource
// "/doc". Returns the answers.
Script Serve(const test::Endpoint& endpoint, Script requests, wex_Passport* passport = nullptr);

// Calls the objects of such a server.
class Client {
 public:
  explicit Client(const test::Endpoint& endpoint, wex_Passport* passport = nullptr)
      : endpoint_(endpoint), options_{.passport = passport} {}

  std::string Handle(const char* instance_handle, const char* type_id, const char* server_id = "site") const;
  test::Ref echo() const;

  test::Outcome Call(const test::Ref& target, const std::string& method, test::Values arguments = {}) const {
    return test::Call(target, method, std::move(arguments), options_);
  }
  void Echo(const test::Value& value) const { test::Echo(echo(), value, options_); }
  // Makes a second call, as a handler might, while the first waits for its reply on the same connection.
  void Overlap() const;

 private:
  const test::Endpoint& endpoint_;
  test::CallOptions options_;
};

struct Dialogue {
  Script requests;
  Script replies;
};

// What a real client and a real server say to each other while `calls` runs. Since each end can only meet a
// script, they take turns, and each turn gets one exchange further.
Dialogue Record(const test::Endpoint& endpoint, const std::function<void()>& calls,
                wex_Passport* server_passport = nullptr);

// The samples that are small enough for a seed.
std::vector<test::Value> SmallSamples();

}  // namespace wex::fuzz
