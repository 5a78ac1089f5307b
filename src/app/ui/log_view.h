// The window's log view: a read-only dark text area on the download page
// that receives append_log lines with their local time.
#pragma once

#include <QPlainTextEdit>

class QDateTime;

namespace vd {

class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    // "[HH:mm:ss] message"
    void append_line(const QString& message);
    static QString format_line(const QDateTime& local_time, const QString& message);
};

} // namespace vd
