#pragma once

#include <QString>

// Every rule of a pasted sheet's style sheet made to apply inside the pasted table only:
// each selector is put under "#ID"; the document's own "html", "body" and ":root" stand for
// the table itself, and so does "table". A rule whose selector already starts with "#ID"
// stays as it is. Text outside rules is kept, so an unclosed rule at the end is scoped too.
QString ScopeRulesToTable(const QString& styleText, const QString& tableId);
