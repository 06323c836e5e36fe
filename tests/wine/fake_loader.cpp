// A DLL for the loading tests: planted beside a probe under a name Windows would look for, and,
// copied as WebView2Loader.dll, a loader that answers "no runtime installed" as the real one
// does on a machine without Edge WebView2.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR, void*, void*) {
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}
