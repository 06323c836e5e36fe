// Wine's Win32 differs from Windows in a few details the tests must not pin on either side; they
// ask the program's own detection which system they run on.
#pragma once

#include "platform/windows/winhttp_headers.hpp"

namespace corvane::win::testing {

using win::running_under_wine;

}  // namespace corvane::win::testing
