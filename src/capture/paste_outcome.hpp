// What became of a paste, for the application to answer a skipped one.
#pragma once

namespace corvane {

enum class PasteOutcome {
  Pasted,   // the paste chord went out (whether the target took the text is its business)
  Skipped,  // the text could not be put on the clipboard, so no key was pressed
  // The window the text came from is gone, or another kept the keyboard after it was asked
  // to the front: no key was pressed and the clipboard was not touched.
  WindowGone,
};

}  // namespace corvane
