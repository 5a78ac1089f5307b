// Small workbooks built by the tests themselves, straight through libzip, so
// the reader is never checked against our own writer alone.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

struct ZipEntry {
    QString name;
    QByteArray data;
};
using ZipEntries = QList<ZipEntry>;
Q_DECLARE_METATYPE(ZipEntries)

// A ZIP archive of `entries` in order, DEFLATE-compressed.
QByteArray make_zip(const ZipEntries& entries);

// The members of a ZIP archive in archive order, with their compression
// methods (libzip's ZIP_CM_* values); empty when `bytes` is no archive.
struct UnzippedEntry {
    QString name;
    QByteArray data;
    int compression = 0;
};
QList<UnzippedEntry> unzip_all(const QByteArray& bytes);

// A worksheet member around `sheet_data_body`, in the main namespace.
QByteArray worksheet(const QByteArray& sheet_data_body);
// A shared-strings member around `items`.
QByteArray shared_strings(const QByteArray& items);
