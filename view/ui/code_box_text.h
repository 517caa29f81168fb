// Putting a track's NC text into a code box. A text that extends the one
// the box shows is appended, so a long program is not handed to the box
// again for every committed contour.
#pragma once

#include <string>

class QPlainTextEdit;

namespace sparvik {

// What a box shows now, kept by the caller per box: the CP936 text and the
// number of characters it became in the box.
struct ShownCode {
    std::string text;
    long long chars = 0;
};

void ShowCodeText(QPlainTextEdit& edit, ShownCode& shown, const std::string& text, bool caretAtEnd);

}  // namespace sparvik
