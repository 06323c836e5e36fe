// "502 Bad Gateway": the status and its registered reason phrase, for the server-error message.
#pragma once

#include <string>

namespace corvane {

// The status in decimal, a space and the registered reason phrase; "<unknown status code>" for
// a status that has none.
std::string status_text(int status);

// "서버 오류가 났어요 (500 Internal Server Error)."
std::string server_error_message(int status);

}  // namespace corvane
