// The X11 selection protocol's names for each kind of content, and its rules where the systems
// part: the names the real X11 clipboard and the in-memory one the grab tests use share.
#pragma once

#include "clipboard_contract.hpp"

namespace corvane::testing {

inline ClipboardFormats selection_formats() {
  return {
      .text = "UTF8_STRING",
      .encode_text = [](std::string_view utf8) { return bytes_of(utf8); },
      .html = "text/html",
      .rtf = "text/rtf",
      // Past one INCR chunk, so both directions of an incremental transfer are on the way.
      .image = {"image/png", binary_blob(3'000'000, 3)},
      .file_list = {"text/uri-list",
                    bytes_of("file:///home/user/%EB%B3%B4%EA%B3%A0%EC%84%9C.txt\r\n")},
      .native = "application/x-private-editor-state",
      .also_kept = {{"image/bmp", binary_blob(500, 9)}},
      // Side effects of the protocol, no content: never asked for, never kept.
      .never_content = {{"DELETE", bytes_of("side effect")}, {"SAVE_TARGETS", bytes_of("x")}},
      .rebuilt = {},
      .history_marks = {{"x-kde-passwordManagerHint", bytes_of("secret")}},
      .restores_out_of_history = false,
      .latin1_text = "STRING",
      .other_image = "image/bmp",
  };
}

}  // namespace corvane::testing
