#pragma once

#include <QString>

// Empty spans and fonts deleted level by level: the same as repeating
//   <span(?:\s[^>]*?)??></span>|<font(?:\s[^>]*?)??></font>  →  ""
// (case-insensitive) until nothing changes. Each repetition goes over the whole text and
// deletes one level, so spans nested thousands deep cost thousands of passes; here each
// round looks only where the round before deleted something. The first `plainRounds`
// rounds go over the whole text, which costs less while few rounds are needed.
void DeleteEmptySpansAndFonts(QString& html, int plainRounds = 3);
