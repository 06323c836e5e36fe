/*
 * Copies share one atomic flag: whichever resolve or reject flips it first sends its message, and
 * the send's own result is discarded.
 */
#include "app/responder.hpp"

namespace corvane {

void Responder::resolve(std::string_view value_json) const {
  if (state_->answered.exchange(true)) return;
  (void)state_->pages.send(state_->page, encode_resolve(state_->id, value_json));
}

void Responder::reject(std::string_view error_json) const {
  if (state_->answered.exchange(true)) return;
  (void)state_->pages.send(state_->page, encode_reject(state_->id, error_json));
}

}  // namespace corvane
