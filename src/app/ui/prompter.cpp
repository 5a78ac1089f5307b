#include "app/ui/prompter.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace vd {

void DialogPrompter::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

void DialogPrompter::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

bool DialogPrompter::question(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

QString DialogPrompter::existing_directory(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start);
}

QString DialogPrompter::open_file_name(QWidget* parent, const QString& title, const QString& start,
                                       const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, start, filter);
}

QStringList DialogPrompter::open_file_names(QWidget* parent, const QString& title, const QString& start,
                                            const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, title, start, filter);
}

QString DialogPrompter::save_file_name(QWidget* parent, const QString& title, const QString& start,
                                       const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, title, start, filter);
}

bool DialogPrompter::open_local_folder(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DialogPrompter::open_url(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace vd
