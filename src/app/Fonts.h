#pragma once

namespace korvel {

// Adds a Japanese font to the application font's families so that the Japanese captions and
// log texts render even where the default font has no such glyphs. Call after the
// QApplication exists.
void UseJapaneseFontFallback();

} // namespace korvel
