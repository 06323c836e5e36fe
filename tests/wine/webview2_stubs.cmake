# Writes, for each named WebView2 interface, a class deriving from the SDK's own declaration whose
# every method (the interface's and its bases', IUnknown's aside) answers E_NOTIMPL, so a test
# fake overrides only what the code under test calls. Read from WebView2.h itself, so the stubs
# follow the pinned SDK and no interface is declared by hand.
#   cmake -DHEADER=<WebView2.h> -DOUTPUT=<file.hpp> -DINTERFACES=<name,name,...> -P webview2_stubs.cmake
file(READ "${HEADER}" text)
string(REPLACE "," ";" interfaces "${INTERFACES}")

# The method lines of one interface's C++ declaration and the name of its base.
function(_interface_methods name out_methods out_base)
  string(FIND "${text}" "\n    ${name} : public " start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${name} is not declared in ${HEADER}")
  endif()
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "\n    };" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  string(REGEX MATCH "^\n    ${name} : public ([A-Za-z0-9_]+)" _ "${block}")
  set(base "${CMAKE_MATCH_1}")
  # The MIDL attribute comments go; what is left holds no list separators or brackets.
  string(REGEX REPLACE "/\\*[^*]*\\*/" "" block "${block}")
  string(REGEX MATCHALL "virtual [^;]*= 0" found "${block}")
  set(methods "")
  foreach(method IN LISTS found)
    string(REGEX REPLACE "[ \t\r\n]+" " " method "${method}")
    string(REGEX REPLACE "^virtual " "" method "${method}")
    string(REGEX REPLACE " ?= 0$" " override { return E_NOTIMPL@SEMI@ }" method "${method}")
    string(REPLACE "( " "(" method "${method}")
    list(APPEND methods "  ${method}\n")
  endforeach()
  set(${out_methods} "${methods}" PARENT_SCOPE)
  set(${out_base} "${base}" PARENT_SCOPE)
endfunction()

set(out "// Generated from WebView2.h by webview2_stubs.cmake; do not edit.\n#pragma once\n\n")
string(APPEND out "#include \"WebView2.h\"\n\nnamespace corvane::win::testing {\n")
foreach(name IN LISTS interfaces)
  set(body "")
  set(current "${name}")
  while(NOT current STREQUAL "IUnknown")
    _interface_methods(${current} methods base)
    # A semicolon would split the list, so it stands in as @SEMI@ until the text is whole.
    list(JOIN methods "" joined)
    string(PREPEND body "  // ${current}\n${joined}")
    set(current "${base}")
  endwhile()
  string(APPEND out "\nclass Stub${name} : public ${name} {\n public:\n${body}};\n")
endforeach()
string(APPEND out "\n}  // namespace corvane::win::testing\n")
string(REPLACE "@SEMI@" ";" out "${out}")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
