// Any message text: the parser never crashes, and every answer built for what it accepts is
// JSON that a page can read back.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/bridge_message.hpp"

namespace {

void must_be_json(const std::string& text) {
  if (nlohmann::json::parse(text, nullptr, false).is_discarded()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Whatever the bytes are, they must survive the trip as a channel piece, escaped exactly as
  // the JSON library would escape them.
  must_be_json(encode_channel(size, text));
  const std::string reference = nlohmann::json(std::string(text))
                                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (to_json_string(text) != reference) __builtin_trap();
  const auto request = parse_page_message(text);
  if (!request) return 0;
  if (const auto* bad = std::get_if<BadRequest>(&*request)) {
    must_be_json(encode_reject(bad->id, to_json_string(bad->error)));
  } else if (const auto* invoke = std::get_if<InvokeRequest>(&*request)) {
    if (!invoke->args.is_object()) __builtin_trap();
    must_be_json(encode_reject(invoke->id, to_json_string(invoke->command)));
  } else if (const auto* store = std::get_if<StoreRequest>(&*request)) {
    must_be_json(encode_resolve(store->id, to_json_text(store->value)));
  }
  return 0;
}
