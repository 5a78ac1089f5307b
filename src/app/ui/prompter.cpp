/*
 * Implements the desktop Prompter with Qt message boxes, file dialogs, an input dialog and
 * QDesktopServices. Each message box starts with no buttons and gets buttons whose labels are set
 * here, so the text does not depend on installed Qt translations. nearest_existing_folder climbs a
 * path to a folder that exists, so the directory chooser opens close to the intended place.
 */
#include "app/ui/prompter.h"

#include "app/settings_keys.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <utility>

namespace vd {

namespace {

// The boxes name their buttons themselves, so that they read Chinese even
// where Qt's own translations are not installed.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                     std::initializer_list<std::pair<QMessageBox::StandardButton, QString>> buttons,
                                     QMessageBox::StandardButton default_button)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    for (const auto& [which, label] : buttons)
        box.addButton(which)->setText(label);
    box.setDefaultButton(default_button);
    // For a box built from standard buttons, exec returns the pressed button's StandardButton
    // value, which is why the cast back is valid.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

QString nearest_existing_folder(const QString& path)
{
    // A blank path falls back to the home folder at once.
    const QString expanded = expand_home_folder(path.trimmed());
    if (expanded.isEmpty())
        return QDir::homePath();
    // The path is made absolute and cleaned first, so the loop below climbs one whole component at
    // a time.
    QString folder = QDir::cleanPath(QFileInfo(expanded).absoluteFilePath());
    // Example: for /a/b/c where only /a exists, the loop tries /a/b/c, then /a/b, and returns /a.
    // A path naming a file gives its folder. At the root, the parent equals the folder itself,
    // which ends the loop with the home folder.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return QDir::homePath();
        folder = parent;
    }
    return folder;
}

void DialogPrompter::warning(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Warning, title, text, {{QMessageBox::Ok, QStringLiteral("确定")}}, QMessageBox::Ok);
}

void DialogPrompter::information(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Information, title, text, {{QMessageBox::Ok, QStringLiteral("确定")}},
             QMessageBox::Ok);
}

bool DialogPrompter::question(QWidget* parent, const QString& title, const QString& text)
{
    // No is the default, so pressing Enter answers false.
    return show_box(parent, QMessageBox::Question, title, text,
                    {{QMessageBox::Yes, QStringLiteral("是")}, {QMessageBox::No, QStringLiteral("否")}},
                    QMessageBox::No) == QMessageBox::Yes;
}

int DialogPrompter::message_box(QWidget* parent, const PromptBox& spec)
{
    // Built once and maps the prompt's own icon enum onto Qt's.
    static const QMap<PromptBox::Icon, QMessageBox::Icon> icons = {
        {PromptBox::Icon::Information, QMessageBox::Information},
        {PromptBox::Icon::Warning, QMessageBox::Warning},
        {PromptBox::Icon::Question, QMessageBox::Question}};
    QMessageBox box(icons.value(spec.icon), spec.title, spec.text, QMessageBox::NoButton, parent);
    box.setInformativeText(spec.informative_text);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < spec.buttons.size(); ++i) {
        // Roles follow the indices in the spec: the default button accepts, the cancel button
        // rejects, and every other button is an action. If both indices are equal, the accept role
        // wins.
        const QMessageBox::ButtonRole role = i == spec.default_button  ? QMessageBox::AcceptRole
                                             : i == spec.cancel_button ? QMessageBox::RejectRole
                                                                       : QMessageBox::ActionRole;
        QPushButton* button = box.addButton(spec.buttons[i], role);
        buttons << button;
        if (i == spec.default_button)
            box.setDefaultButton(button);
        if (i == spec.cancel_button)
            box.setEscapeButton(button);
    }
    // The return value of exec is not used, because custom buttons are identified through
    // clickedButton.
    box.exec();
    const qsizetype pressed = buttons.indexOf(box.clickedButton());
    // The list was filled in index order, so the position found is the index in spec.buttons. When
    // no listed button was clicked, cancel_button is returned, which may be -1.
    return pressed >= 0 ? static_cast<int>(pressed) : spec.cancel_button;
}

QString DialogPrompter::existing_directory(QWidget* parent, const QString& title, const QString& start)
{
    // A folder that does not exist yet (the default one before the first
    // download) would open the dialog in the process's working folder.
    return QFileDialog::getExistingDirectory(parent, title, nearest_existing_folder(start));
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

std::optional<QString> DialogPrompter::text_input(QWidget* parent, const QString& title, const QString& label)
{
    bool accepted = false;
    // The accepted flag, not the text, separates a cancel from confirming an empty line.
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &accepted);
    return accepted ? std::optional<QString>(text) : std::nullopt;
}

bool DialogPrompter::open_local_folder(const QString& path)
{
    // The path becomes a file URL so that the system opens it in its file browser.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DialogPrompter::open_url(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace vd
