// What tells a copy of a selection from an editor's copy of the whole line, which VS Code,
// Visual Studio, the JetBrains IDEs, Sublime Text and every KTextEditor program make when
// Ctrl+C meets no selection: pasting a rewrite of it would insert a second line instead of
// replacing one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::capture_detail {

// The format VS Code (and the editors built on its core) puts beside the copied text.
inline constexpr std::string_view kEditorDataFormat = "vscode-editor-data";
// Where a Chromium-based program (VS Code is one) keeps the formats a page set through the
// copy event, on X11 and on Windows.
inline constexpr std::string_view kWebCustomDataX11 = "chromium/x-web-custom-data";
inline constexpr std::string_view kWebCustomDataWindows = "Chromium Web Custom MIME Data Format";

// Whether editor data (a JSON object) says the copy was made from an empty selection.
bool editor_data_says_empty_selection(std::string_view data);

// The value stored under `type` in Chromium's custom data (a pickled list of UTF-16 type and
// value pairs), as UTF-8; nothing when it is absent or the data is not such a list.
std::optional<std::string> web_custom_data_value(std::string_view pickle, std::u16string_view type);

// Whether the program behind a window of this class puts its selection in X11's PRIMARY, as
// every X toolkit does. Windows programs under Wine (their class is the executable's name) do
// not: that no PRIMARY is theirs says nothing about what they have selected.
bool keeps_primary_selection(std::string_view window_class);

// Whether two readings of one selection (the clipboard's copy and X11's PRIMARY) hold the same
// text; only their line ends (CR LF, CR, LF) may differ.
bool same_selection_text(std::string_view a, std::string_view b);

}  // namespace corvane::capture_detail
