#include "rewrite/error_body.hpp"

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane {
namespace {

// Walks the body as events instead of building a document, because a document silently keeps
// the last of two members with the same name, and a repeated member must make the body invalid.
class ErrorBodyReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<ServerError> result() const {
    if (!top_is_object_ || error_count_ != 1 || message_count_ != 1) return std::nullopt;
    if (!error_ || !message_) return std::nullopt;
    return ServerError{*error_, *message_};
  }

  bool string(string_t& value) override { return member_value(value); }
  bool null() override { return member_value(std::nullopt); }
  bool boolean(bool) override { return member_value(std::nullopt); }
  bool number_integer(number_integer_t) override { return member_value(std::nullopt); }
  bool number_unsigned(number_unsigned_t) override { return member_value(std::nullopt); }
  bool number_float(number_float_t, const string_t&) override { return member_value(std::nullopt); }
  bool binary(binary_t&) override { return member_value(std::nullopt); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) top_is_object_ = true;
    return enter();
  }
  bool start_array(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool end_array() override { return leave(); }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    current_ = Member::Other;
    if (name == "error") {
      current_ = Member::Error;
      ++error_count_;
    } else if (name == "message") {
      current_ = Member::Message;
      ++message_count_;
    }
    // A repeated member already decides the answer; no need to read further.
    return error_count_ <= 1 && message_count_ <= 1;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Member { Other, Error, Message };

  // The value of a member of the top object; nothing when it is not a string.
  bool member_value(std::optional<std::string> value) {
    if (depth_ != 1) return true;
    if (current_ == Member::Error) error_ = std::move(value);
    if (current_ == Member::Message) message_ = std::move(value);
    current_ = Member::Other;
    return true;
  }
  bool enter() {
    if (depth_ == 1) member_value(std::nullopt);  // an object or array as a member's value
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool top_is_object_ = false;
  Member current_ = Member::Other;
  int error_count_ = 0;
  int message_count_ = 0;
  std::optional<std::string> error_;
  std::optional<std::string> message_;
};

}  // namespace

std::optional<ServerError> parse_service_error(std::string_view body) {
  ErrorBodyReader reader;
  // strict: after the value only white space may follow.
  const bool parsed = nlohmann::json::sax_parse(body, &reader, nlohmann::json::input_format_t::json,
                                                /*strict=*/true);
  if (!parsed) return std::nullopt;
  return reader.result();
}

}  // namespace corvane
