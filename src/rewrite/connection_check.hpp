// "연결 확인": asks a model server for its models (GET {baseUrl}/models, the data[].id list) and
// says in one Korean sentence what happened.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rewrite/rewrite.hpp"

namespace corvane {

struct ConnectionCheckRequest {
  std::string base_url;
  std::string model;                // may be empty: only the list is asked for
  std::optional<std::string> key;  // nothing: no key is sent
};

struct ConnectionCheck {
  // ok, model_missing, invalid_key, unreachable, insecure, bad_address or server.
  std::string outcome;
  std::vector<std::string> models;
  std::string message;
};

// Starts the check and returns at once; on_done runs exactly once, on the runtime thread (or on
// the calling thread when nothing is sent), unless the state's gate closes first.
void start_connection_check(RewriteState& state, ConnectionCheckRequest request,
                            std::function<void(ConnectionCheck)> on_done);

// The outcome of a model list answer (status 200-299): ok or model_missing, or server when the
// body is not a model list.
ConnectionCheck read_model_list(std::string_view body, std::string_view model);

}  // namespace corvane
