// What became of a paste, for the application to answer a skipped one.
#pragma once

namespace corvane {

enum class PasteOutcome {
  Pasted,   // the paste chord went out (whether the target took the text is its business)
  Skipped,  // the text could not be put on the clipboard, so no key was pressed
};

}  // namespace corvane
