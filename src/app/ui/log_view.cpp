/*
 * Sets up a read-only plain-text view whose block count is capped, so the oldest lines drop once
 * LOG_VIEW_MAX_LINES is exceeded, and prefixes each appended message with the current local time.
 */
#include "app/ui/log_view.h"

#include <QDateTime>

namespace vd {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("LogView"));
    setReadOnly(true);
    setMinimumHeight(132);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setMaximumBlockCount(LOG_VIEW_MAX_LINES);
}

QString LogView::format_line(const QDateTime& local_time, const QString& message)
{
    return QStringLiteral("[%1] %2").arg(local_time.toString(QStringLiteral("HH:mm:ss")), message);
}

void LogView::append_line(const QString& message)
{
    appendPlainText(format_line(QDateTime::currentDateTime(), message));
}

} // namespace vd
