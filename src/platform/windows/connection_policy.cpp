// The administrator's policy on Windows: a DWORD under the machine's Policies key, where group
// policy puts its values and only administrators can write.
#include <windows.h>

#include "rewrite/connection.hpp"

namespace corvane {

ConnectionPolicy read_system_connection_policy() {
  DWORD value = 1;
  DWORD size = sizeof(value);
  const LSTATUS status =
      RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Policies\\com.corvane.desktop",
                   L"AllowDirectConnection", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // No key or no value is no policy; only an explicit 0 forbids.
  if (status != ERROR_SUCCESS) return ConnectionPolicy{};
  return ConnectionPolicy{.allow_direct = value != 0};
}

}  // namespace corvane
