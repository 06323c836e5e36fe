// The Korean texts of the rewrite command's failures. The page shows them verbatim, so they
// live in one place and are never reworded.
#pragma once

#include <string_view>

namespace corvane::rewrite_messages {

inline constexpr std::string_view kNoCode = "설정에서 초대 코드를 먼저 입력해 주세요.";
inline constexpr std::string_view kCannotConnect =
    "서버에 연결할 수 없어요. 인터넷 연결을 확인해 주세요.";
inline constexpr std::string_view kStreamBroken = "응답을 받는 중에 연결이 끊겼어요.";
// The page's channel refuses an answer past what one call may hand the popup.
inline constexpr std::string_view kAnswerTooLong =
    "응답이 너무 길어서 받지 않았어요. 더 짧은 문장으로 다시 시도해 주세요.";
// "{}" is replaced by the status text ("500 Internal Server Error").
inline constexpr std::string_view kServerErrorPrefix = "서버 오류가 났어요 (";
inline constexpr std::string_view kServerErrorSuffix = ").";

}  // namespace corvane::rewrite_messages

namespace corvane::rewrite_codes {

inline constexpr std::string_view kNoCode = "no_code";
inline constexpr std::string_view kNetwork = "network";
inline constexpr std::string_view kServer = "server";
inline constexpr std::string_view kInternal = "internal";

}  // namespace corvane::rewrite_codes
