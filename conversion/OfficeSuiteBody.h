#pragma once

#include "conversion/OfficeSuiteHtml.h"

#include <QHash>
#include <QString>
#include <QStringView>

struct OfficeSuiteBody {
    QString text;
    // A spreadsheet's cells lost their bottom alignment to a style rule for every cell.
    bool cellsAlignedToBottom = false;
    // Class names that had to change, old to new, for the style sheet to follow.
    QHash<QString, QString> renamedClasses;
};

// The office suite's body markup in Word's or Excel's shape, in one pass over the tags:
// values unquoted where Word leaves them bare, "lang" and the default "dir", "align" and
// picture attributes gone, <font> a styled span, <strong>/<em> as <b>/<i>, the underline
// the suite draws around links gone, spans without attributes unwrapped, empty wrappers
// dropped, "<br>" alone in a paragraph "&nbsp;" and alone in a cell nothing, columns as
// Excel writes them (or none, for a document), the row height on the row. Text, comments
// and <pre>, <style> and <script> content are copied as they are.
// The text starts with `headroom` blanks, room for what comes before the body, so the
// whole page needs no second copy of the body.
OfficeSuiteBody RewriteOfficeSuiteBody(QStringView body, OfficeSuiteSource source,
                                       qsizetype headroom = 0);
