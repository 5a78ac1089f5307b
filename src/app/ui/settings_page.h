// The settings page: the batch download folder, kept in the settings store,
// and the software update section, whose labels and buttons the window's
// UpdateController drives.
#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vd {

class Workbench;

class SettingsPage : public QFrame {
    Q_OBJECT
public:
    explicit SettingsPage(Workbench& workbench, QWidget* parent = nullptr);

    // The input's text, trimmed, or the default folder when empty; stored
    // under "batchGenerate/downloadDir". The input keeps what was typed.
    QString save_batch_download_directory();
    void choose_batch_download_directory();
    void open_batch_download_directory();

    const QString& batch_download_dir_value() const { return m_batch_download_dir_value; }

    QLineEdit* path_input() const { return m_path_input; }
    QLabel* update_status() const { return m_update_status; }
    QLabel* update_notes() const { return m_update_notes; }
    QPushButton* check_update_button() const { return m_check_update_button; }
    QPushButton* install_update_button() const { return m_install_update_button; }

private:
    Workbench& m_workbench;
    QString m_batch_download_dir_value;
    QLineEdit* m_path_input = nullptr;
    QLabel* m_update_status = nullptr;
    QLabel* m_update_notes = nullptr;
    QPushButton* m_check_update_button = nullptr;
    QPushButton* m_install_update_button = nullptr;
};

// Creates `path` with all missing parents. Empty on success, else the
// system's reason.
QString create_folder(const QString& path);

} // namespace vd
