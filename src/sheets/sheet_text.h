// Text rules shared by the spreadsheet reader and writer.
#pragma once

#include <QString>

#include <optional>

namespace vd {

// Trims Unicode white space at both ends (U+3000, U+00A0 and the
// information separators U+001C..U+001F included). Shares the string's data
// when there is nothing to trim.
QString trim_sheet_text(const QString& text);

// Decodes the HTML character references left in a cell text: named ones
// that end in ";" (the HTML 4 set and &apos;), decimal and hexadecimal ones
// with or without the ";". Numeric references to characters HTML forbids
// follow the HTML rules (windows-1252 for 0x80..0x9F, U+FFFD for 0,
// surrogates and values beyond U+10FFFF, nothing for other controls).
QString decode_html_references(const QString& text);

// The code point of a named HTML reference without "&" and ";", or 0.
char32_t html_entity_code_point(QStringView name);

// A number as a spreadsheet shows it: whole values without a decimal point
// (3.0 gives "3"), others as the shortest text that reads back the same.
QString format_sheet_number(double value);

// `text` without the characters XML 1.0 cannot carry: controls other than
// tab, line feed and carriage return, unpaired surrogates, U+FFFE, U+FFFF.
QString strip_xml_invalid_chars(const QString& text);

// A number a member typed into a cell: trimmed, full-width digits, signs and
// points read as their ASCII forms (U+2212 as a minus), then read as a
// decimal number. Nothing for empty, unreadable or infinite text.
std::optional<double> parse_sheet_decimal(const QString& text);

} // namespace vd
