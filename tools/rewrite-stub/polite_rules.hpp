// The stub's idea of a rewrite: casual Korean endings turned into polite ones, per preset.
// Deterministic, so demos and tests see the same answer for the same request.
#pragma once

#include <string>
#include <string_view>

namespace corvane::stub {

// preset: report, request, notice, client (formal endings, 합니다) or peer (해요); anything
// else is treated as formal. regenerate picks the alternative wording where a rule has one.
std::string make_polite(std::string_view text, std::string_view preset, bool regenerate);

}  // namespace corvane::stub
