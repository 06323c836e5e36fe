#include "platform/windows/dll_search.hpp"

#include <windows.h>

namespace corvane::win {

bool restrict_dll_search() {
  return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS) !=
         FALSE;
}

}  // namespace corvane::win
