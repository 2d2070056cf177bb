#pragma once

#include <QString>

// The Linux office suite writes one HTML dialect for its clipboard and its web-page export
// alike: quoted attribute values, "lang" on every paragraph, <font> elements, <col> and
// <colgroup>, "<br>" as the mark of an empty paragraph or cell, a head style sheet in
// <style type="text/css"> with an unnamed @page rule in inches. The Word and Excel
// clean-ups were written for the HTML that Word and Excel write; this first step brings
// the dialect to that shape, so that the same steps keep the same structure.

enum class OfficeSuiteSource {
    Document, // a text document: brought to the shape of Word's HTML
    Sheet,    // a spreadsheet: brought to the shape of Excel's HTML
};

// True when the page's generator meta tag, before its body, names the office suite.
bool IsOfficeSuiteHtml(const QString& html);

// The same page (clipboard header lines, head and body) in the shape that Word or Excel
// would have written. Text and structure stay; what goes is what only the office suite
// reads or what the browser does anyway.
QString BringOfficeSuiteHtmlToOfficeShape(const QString& html, OfficeSuiteSource source);
