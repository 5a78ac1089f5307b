/*
 * Implements the text rules the spreadsheet reader and writer share: trimming with a wider
 * white-space set, decoding HTML character references, formatting numbers, removing what XML 1.0
 * cannot carry, and reading typed decimals. Each public function is a pure transform of its
 * argument. Trimming, reference decoding and stripping return the argument itself, sharing its
 * data, when there is nothing to change. Reference decoding scans for each "&" and hands it to
 * decode_reference_at, which either consumes a whole reference or leaves the "&" to be copied as
 * it stands.
 */
#include "sheets/sheet_text.h"

#include <QLocale>

#include <cmath>

namespace vd {

namespace {

bool is_sheet_space(char16_t c)
{
    // QChar::isSpace plus the information separators, which Unicode also
    // counts as white space (bidirectional classes B and S).
    return QChar::isSpace(c) || (c >= 0x1C && c <= 0x1F);
}

bool is_ascii_digit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Returns -1 for anything that is not a hex digit, which ends the digit loop in
// decode_reference_at.
int hex_digit_value(char16_t c)
{
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

bool is_ascii_alnum(char16_t c)
{
    return is_ascii_digit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// What HTML makes of a numeric reference: windows-1252 for the C1 range
// (except the five code points that cp1252 leaves unassigned), U+FFFD for 0,
// surrogates and values beyond Unicode, nothing for other forbidden ones.
// Returns 0 when the reference stands for no character at all.
char32_t html_numeric_reference(char32_t value)
{
    // Indexed by value - 0x80, so only references in 0x80..0x9F read it.
    static constexpr char16_t CP1252_C1[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    if (value == 0) {
        return 0xFFFD;
    }
    if (value == 0x0D) {
        return value;
    }
    // The C1 range is mapped before the forbidden test, so none of 0x80..0x9F ever reaches it.
    if (value >= 0x80 && value <= 0x9F) {
        return CP1252_C1[value - 0x80];
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return 0xFFFD;
    }
    // Tab, line feed, form feed and carriage return pass. The last test catches the final two code
    // points of every plane, e.g. 0xFFFE, 0x1FFFE or 0x10FFFF.
    const bool forbidden = (value >= 0x01 && value <= 0x08) || value == 0x0B || (value >= 0x0E && value <= 0x1F) ||
                           value == 0x7F || (value >= 0xFDD0 && value <= 0xFDEF) || (value & 0xFFFE) == 0xFFFE;
    return forbidden ? 0 : value;
}

void append_code_point(QString& out, char32_t code_point)
{
    if (code_point > 0xFFFF) {
        out.append(QChar(QChar::highSurrogate(code_point)));
        out.append(QChar(QChar::lowSurrogate(code_point)));
    } else {
        out.append(QChar(static_cast<char16_t>(code_point)));
    }
}

// Reads the reference that starts at `text[at]` (an "&"). On success appends
// its character(s) and returns the index just past it; otherwise returns `at`.
qsizetype decode_reference_at(QStringView text, qsizetype at, QString& out)
{
    // One past U+10FFFF. Clamping after each digit keeps the value below about 0x1100000 even
    // after a multiply by 16, so long digit runs cannot overflow, and any clamped value becomes
    // U+FFFD. For example, "&#99999999999;" gives U+FFFD.
    constexpr char32_t SATURATED = 0x110000;
    const qsizetype size = text.size();
    qsizetype i = at + 1;
    if (i < size && text[i] == u'#') {
        ++i;
        const bool hex = i < size && (text[i] == u'x' || text[i] == u'X');
        if (hex) {
            ++i;
        }
        const qsizetype digits_start = i;
        char32_t value = 0;
        while (i < size) {
            const char16_t c = text[i].unicode();
            const int digit = hex ? hex_digit_value(c) : (is_ascii_digit(c) ? c - u'0' : -1);
            if (digit < 0) {
                break;
            }
            value = std::min<char32_t>(SATURATED, value * (hex ? 16 : 10) + static_cast<char32_t>(digit));
            ++i;
        }
        // "&#" or "&#x" with no digits is no reference, so the caller copies the "&" literally.
        if (i == digits_start) {
            return at;
        }
        if (i < size && text[i] == u';') {
            ++i;
        }
        const char32_t code_point = html_numeric_reference(value);
        // A forbidden code point still consumes the reference, so it vanishes from the output.
        if (code_point != 0) {
            append_code_point(out, code_point);
        }
        return i;
    }
    const qsizetype name_start = i;
    // Takes at most nine alphanumerics. A longer name stops on an alphanumeric rather than ";" and
    // fails below.
    while (i < size && i - name_start <= 8 && is_ascii_alnum(text[i].unicode())) {
        ++i;
    }
    // Unlike numeric references, a named one needs its ";".
    if (i == name_start || i >= size || text[i] != u';') {
        return at;
    }
    const char32_t code_point = html_entity_code_point(text.sliced(name_start, i - name_start));
    if (code_point == 0) {
        return at;
    }
    append_code_point(out, code_point);
    return i + 1;
}

bool is_xml_char(char16_t c)
{
    // Judges single UTF-16 units. Surrogates fall inside 0x20..0xFFFD, so pairing is checked by
    // the caller. U+FFFE and U+FFFF are excluded.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xFFFD);
}

} // namespace

QString trim_sheet_text(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_sheet_space(text[begin].unicode())) {
        ++begin;
    }
    while (end > begin && is_sheet_space(text[end - 1].unicode())) {
        --end;
    }
    // Nothing trimmed: returns the same string, so no copy is made.
    if (begin == 0 && end == text.size()) {
        return text;
    }
    return text.sliced(begin, end - begin);
}

QString decode_html_references(const QString& text)
{
    // Text without "&" is returned unchanged.
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    // A failed reference copies its "&" and resumes right after it, so in "&&#65;" the second "&"
    // still starts a reference and the result is "&A".
    while (amp >= 0) {
        out.append(QStringView(text).sliced(copied, amp - copied));
        const qsizetype next = decode_reference_at(text, amp, out);
        if (next == amp) {
            out.append(u'&');
            copied = amp + 1;
        } else {
            copied = next;
        }
        amp = text.indexOf(u'&', copied);
    }
    out.append(QStringView(text).sliced(copied));
    return out;
}

QString format_sheet_number(double value)
{
    // Whole values below 9.2e18 in magnitude fit qint64 and print exactly; -0.0 becomes "0".
    // Larger whole values print fixed with no decimals. NaN and infinities go to the shortest
    // form.
    if (std::isfinite(value) && value == std::trunc(value)) {
        if (std::fabs(value) < 9.2e18) {
            return QString::number(static_cast<qint64>(value));
        }
        return QString::number(value, 'f', 0);
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString strip_xml_invalid_chars(const QString& text)
{
    const qsizetype size = text.size();
    // Sets `width` to 2 only for a proper high/low pair. An unpaired high surrogate is rejected
    // and skipped as one unit, and so is a lone low surrogate.
    auto valid_at = [&](qsizetype i, qsizetype* width) {
        const char16_t c = text[i].unicode();
        *width = 1;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
                *width = 2;
                return true;
            }
            return false;
        }
        return !QChar::isLowSurrogate(c) && is_xml_char(c);
    };
    qsizetype i = 0;
    qsizetype width = 1;
    // First pass: find the first invalid unit. If there is none, the original string is returned.
    while (i < size && valid_at(i, &width)) {
        i += width;
    }
    if (i == size) {
        return text;
    }
    QString out;
    out.reserve(size);
    // Copies the valid prefix in one piece, then filters the rest unit by unit.
    out.append(QStringView(text).first(i));
    while (i < size) {
        if (valid_at(i, &width)) {
            out.append(QStringView(text).sliced(i, width));
        }
        i += width;
    }
    return out;
}

std::optional<double> parse_sheet_decimal(const QString& text)
{
    QString folded = trim_sheet_text(text).normalized(QString::NormalizationForm_KC);
    folded.replace(QChar(0x2212), QLatin1Char('-'));
    bool ok = false;
    const double number = folded.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace vd
