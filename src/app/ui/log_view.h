// The window's log view: a read-only dark text area on the download page
// that receives append_log lines with their local time. It keeps the last
// LOG_VIEW_MAX_LINES lines: a download of thousands of files would
// otherwise grow it without end (desktop.log keeps everything).
#pragma once

#include <QPlainTextEdit>

class QDateTime;

namespace vd {

inline constexpr int LOG_VIEW_MAX_LINES = 5000;

class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    // "[HH:mm:ss] message"
    void append_line(const QString& message);
    static QString format_line(const QDateTime& local_time, const QString& message);
};

} // namespace vd
