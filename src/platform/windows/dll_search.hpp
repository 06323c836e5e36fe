// Where the program's libraries come from. By default Windows looks for a DLL loaded by name in
// the program's folder and the current folder before System32, so a file planted beside the
// program (in Downloads, say) would run with the user's rights the first time a system DLL is
// loaded at run time. The program's own DLL, WebView2Loader.dll, is loaded by its full path.
#pragma once

namespace corvane::win {

// Narrows every later load by name to System32 and the folders added with AddDllDirectory.
// First thing at start; false only where the call does not exist (Windows before 8 without its
// update), which the program does not run on.
bool restrict_dll_search();

}  // namespace corvane::win
