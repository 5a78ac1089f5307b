/*
 * Builds the settings page from two framed sections. The folder section has an input plus choose
 * and open buttons, and all three store the folder in the settings through
 * save_batch_download_directory. The update section's status label, notes and buttons are created
 * here but not connected. Opening the folder saves first, expands "~", creates the folder and then
 * hands it to the prompter; any failure is logged and shown as a warning.
 */
#include "app/ui/settings_page.h"

#include "app/logging.h"
#include "app/settings_keys.h"
#include "app/ui/prompter.h"
#include "app/ui/widget_factories.h"
#include "app/ui/workbench.h"
#include "app/version.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace vd {

namespace {

// Returns the frame and hands its new layout back through the reference parameter, so the caller
// fills that layout after adding the frame.
QFrame* make_section(QWidget* parent, QVBoxLayout*& layout)
{
    auto* section = new QFrame(parent);
    section->setObjectName(QStringLiteral("SettingsSection"));
    layout = new QVBoxLayout(section);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(10);
    return section;
}

QPushButton* secondary_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", QStringLiteral("secondary"));
    return button;
}

} // namespace

QString create_folder(const QString& path)
{
    // A blank path is refused before the file system is touched, with a fixed message instead of a
    // system reason.
    if (path.trimmed().isEmpty())
        return QStringLiteral("路径为空");
    std::error_code error;
    // Built from UTF-16 rather than local 8-bit text, so non-ASCII folder names are kept.
    const std::filesystem::path target(path.toStdU16String());
    // Creates all missing parents and reports failures in `error` instead of throwing.
    std::filesystem::create_directories(target, error);
    if (error)
        return QString::fromLocal8Bit(error.message().c_str());
    // This final check catches a path that exists but is not a folder, in case that came back
    // without an error.
    if (!QFileInfo(path).isDir())
        return QStringLiteral("不是文件夹");
    return {};
}

SettingsPage::SettingsPage(Workbench& workbench, QWidget* parent) : QFrame(parent), m_workbench(workbench)
{
    setObjectName(QStringLiteral("SettingsPage"));
    // Read from the settings before the input is created, so the input starts with the stored
    // value.
    m_batch_download_dir_value = stored_batch_download_dir(workbench.settings());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(14);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("SettingsPanel"));
    outer->addWidget(panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(_section_title(QStringLiteral("设置"), panel));

    // Filled by make_section through its reference parameter.
    QVBoxLayout* folder_layout = nullptr;
    layout->addWidget(make_section(panel, folder_layout));
    folder_layout->addWidget(_field_label(QStringLiteral("批量生成本地下载路径"), panel));
    auto* folder_row = new QHBoxLayout;
    folder_row->setSpacing(10);
    m_path_input = new QLineEdit(m_batch_download_dir_value, panel);
    m_path_input->setObjectName(QStringLiteral("SettingsPathInput"));
    _configure_text_input(m_path_input);
    auto* choose = secondary_button(QStringLiteral("选择"), panel);
    auto* open = secondary_button(QStringLiteral("打开目录"), panel);
    folder_row->addWidget(m_path_input, 1);
    folder_row->addWidget(choose);
    folder_row->addWidget(open);
    folder_layout->addLayout(folder_row);

    QVBoxLayout* update_layout = nullptr;
    QFrame* update_section = make_section(panel, update_layout);
    layout->addWidget(update_section);
    update_layout->addWidget(_field_label(QStringLiteral("软件更新"), panel));
    auto* hint = new QLabel(
        QStringLiteral("进入系统后会自动检查更新。发现新版本时会弹窗提示，确认后会显示更新进度并自动重启完成安装。"),
        panel);
    hint->setObjectName(QStringLiteral("SettingsHint"));
    hint->setWordWrap(true);
    update_layout->addWidget(hint);
    // The status starts as up to date with the built version.
    m_update_status = new QLabel(QStringLiteral("已是最新版本：v%1").arg(QLatin1String(APP_VERSION)), panel);
    m_update_status->setObjectName(QStringLiteral("UpdateStatusText"));
    update_layout->addWidget(m_update_status);
    m_update_notes = new QLabel(panel);
    m_update_notes->setObjectName(QStringLiteral("UpdateNotesText"));
    m_update_notes->setWordWrap(true);
    m_update_notes->hide();
    update_layout->addWidget(m_update_notes);
    auto* update_row = new QHBoxLayout;
    m_check_update_button = secondary_button(QStringLiteral("检查更新"), panel);
    m_install_update_button = new QPushButton(QStringLiteral("立即更新"), panel);
    m_install_update_button->setProperty("variant", QStringLiteral("primary"));
    // The install button starts disabled; nothing in this file enables it.
    m_install_update_button->setEnabled(false);
    update_row->addWidget(m_check_update_button);
    update_row->addWidget(m_install_update_button);
    update_row->addStretch(1);
    update_layout->addLayout(update_row);
    layout->addStretch(1);

    // Saves when editing finishes, on Enter or on focus loss, rather than on every keystroke. The
    // returned folder is discarded.
    connect(m_path_input, &QLineEdit::editingFinished, this, [this] { save_batch_download_directory(); });
    connect(choose, &QPushButton::clicked, this, &SettingsPage::choose_batch_download_directory);
    connect(open, &QPushButton::clicked, this, &SettingsPage::open_batch_download_directory);
}

QString SettingsPage::save_batch_download_directory()
{
    const QString typed = m_path_input->text().trimmed();
    // Example: an input of "  ~/clips " is stored as "~/clips". A blank input stores the default
    // folder, while the input itself stays blank.
    m_batch_download_dir_value = typed.isEmpty() ? default_batch_download_dir() : typed;
    QSettings& settings = m_workbench.settings();
    settings.setValue(QLatin1String(BATCH_DOWNLOAD_DIR_KEY), m_batch_download_dir_value);
    // sync writes the store immediately.
    settings.sync();
    return m_batch_download_dir_value;
}

void SettingsPage::choose_batch_download_directory()
{
    // An empty input stands for the default folder (save_batch_download_directory).
    const QString typed = m_path_input->text().trimmed();
    const QString chosen =
        m_workbench.prompter().existing_directory(m_workbench.window_widget(), QStringLiteral("选择批量生成下载路径"),
                                                  typed.isEmpty() ? default_batch_download_dir() : typed);
    if (chosen.isEmpty())
        return;
    // The chosen folder is shown with native separators before saving, so that form is what gets
    // stored.
    m_path_input->setText(QDir::toNativeSeparators(chosen));
    save_batch_download_directory();
}

void SettingsPage::open_batch_download_directory()
{
    // Saving first makes the opened folder match the input even if editingFinished has not fired
    // yet. The stored value may still contain "~", which is expanded only here.
    const QString folder = expand_home_folder(save_batch_download_directory());
    QString error = create_folder(folder);
    // The folder is handed to the file browser only after it exists; a failed hand-over gets its
    // own reason.
    if (error.isEmpty() && !m_workbench.prompter().open_local_folder(folder))
        error = QStringLiteral("无法启动文件管理器");
    if (!error.isEmpty()) {
        // The log and the warning carry the same reason text.
        log_warning(QStringLiteral("Could not open the batch download folder: %1").arg(error));
        m_workbench.prompter().warning(m_workbench.window_widget(), QStringLiteral("无法打开目录"),
                                       QStringLiteral("请检查批量生成下载路径是否有效：%1").arg(error));
    }
}

} // namespace vd
