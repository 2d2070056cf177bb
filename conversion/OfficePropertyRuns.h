#pragma once

#include <QString>

// Office-only properties ("mso-name:value;", one after another) deleted from style rules
// and style attributes, and blanks between properties, with the result of repeating the
// replacement until the text stays the same, in one pass. Each repetition deletes one run
// per rule or per tag and starts again from the text's beginning, so a rule or attribute
// holding thousands of separate runs cost thousands of passes over the whole text.

// The same as repeating
//   (\{[^\}]*?)(mso-[\w\-]+:[^;\}]+;?)+([^}]*?\})  →  "$1$3"
// (case-insensitive) until nothing changes.
void DeleteOfficePropertiesInRules(QString& styleText);

// The same as repeating
//   (\{[^\}]*?)(mso-[\w\-]+:"[^\}\n]+?";?)+([^}]*?\})  →  "$1$3"
// (case-insensitive) until nothing changes: properties with quoted values.
void DeleteQuotedOfficePropertiesInRules(QString& styleText);

// The same as repeating
//   \{((?:[\w\-]+:[^\};]+;)+)\s+([^\}]*?\})  →  "{$1$2"
// until nothing changes: the blanks after the properties at the start of a rule.
void DeleteBlanksBetweenProperties(QString& styleText);

// The same as repeating
//   (<\w+\s+[^>]*?style='[^'>]*?)(mso-[\w\-]+:[^;'>]+;?)+([^'>]*?'[^>]*?>)  →  "$1$3"
// (case-insensitive) until nothing changes, with `quote` in place of "'".
void DeleteOfficePropertiesInStyleAttributes(QString& html, char16_t quote);
