/*
 * Builds the update progress dialog: a title, a 0..100 bar and a wrapping status line, updated
 * through set_progress and closed only by finish, which lifts the close guard in closeEvent.
 */
#include "update/ui/update_progress_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vd {

UpdateProgressDialog::UpdateProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("UpdateProgressDialog"));
    setWindowTitle(QStringLiteral("正在更新"));
    setModal(true);
    setMinimumWidth(560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("正在更新软件"), this);
    title->setObjectName(QStringLiteral("UpdateProgressTitle"));
    layout->addWidget(title);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("UpdateProgressBar"));
    m_bar->setRange(0, 100);
    layout->addWidget(m_bar);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("UpdateProgressText"));
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
}

void UpdateProgressDialog::set_progress(int percent, const QString& text)
{
    // Out-of-range values are pinned to the bar's range: 120 shows 100, -5 shows 0.
    m_bar->setValue(std::clamp(percent, 0, 100));
    m_text->setText(text.isEmpty() ? QStringLiteral("正在更新...") : text);
}

void UpdateProgressDialog::finish()
{
    m_finishing = true;
    close();
}

int UpdateProgressDialog::percent() const
{
    return m_bar->value();
}

QString UpdateProgressDialog::text() const
{
    return m_text->text();
}

void UpdateProgressDialog::closeEvent(QCloseEvent* event)
{
    // Any close not started by finish, such as one from the system, is refused.
    if (m_finishing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

} // namespace vd
