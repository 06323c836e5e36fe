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

// The direct connection to a model server of the user's own.
inline constexpr std::string_view kNoDirectAddress =
    "설정에서 내 AI 서버의 주소와 모델을 먼저 입력해 주세요.";
inline constexpr std::string_view kInvalidKey = "API 키가 맞지 않아요. 설정에서 확인해 주세요.";
// The model's name follows.
inline constexpr std::string_view kModelNotFoundPrefix = "모델을 찾을 수 없어요: ";
inline constexpr std::string_view kRateLimited = "요청이 너무 많아요. 잠시 뒤에 다시 시도해 주세요.";
inline constexpr std::string_view kErrorInAnswer = "모델 서버가 답하는 중에 오류를 알렸어요.";
inline constexpr std::string_view kEventTooLong = "모델 서버의 응답을 읽을 수 없어요.";
// A secret would cross the network unencrypted: refused before anything is sent.
inline constexpr std::string_view kInsecureKey =
    "암호화되지 않은 연결(http://)로는 API 키를 보낼 수 없어요. https:// 주소를 써 주세요.";
inline constexpr std::string_view kInsecureCode =
    "암호화되지 않은 연결(http://)로는 초대 코드를 보낼 수 없어요. https:// 주소를 써 주세요.";

}  // namespace corvane::rewrite_messages

namespace corvane::rewrite_codes {

inline constexpr std::string_view kNoCode = "no_code";
inline constexpr std::string_view kNetwork = "network";
inline constexpr std::string_view kServer = "server";
inline constexpr std::string_view kInternal = "internal";
inline constexpr std::string_view kInvalidKey = "invalid_key";
inline constexpr std::string_view kModelNotFound = "model_not_found";
inline constexpr std::string_view kRateLimited = "rate_limited";
inline constexpr std::string_view kInsecure = "insecure";

}  // namespace corvane::rewrite_codes
