// The five recipient tones as system prompts for Korean work writing, with the guard rails all
// of them share. Used by the direct connection; the service has its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The system prompt for a preset (report, request, notice, peer, client; any other id gets a
// plain polite work tone), the slot's note added as the user's own extra instruction, and for a
// regeneration the request for a different wording.
std::string tone_system_prompt(std::string_view preset, const std::optional<std::string>& note,
                               bool regenerate);

}  // namespace corvane
