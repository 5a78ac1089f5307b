// BatchTaskDialog: "添加批量任务", the dialog that makes new batch tasks.
// The member picks type, model and parameters, chooses reference pictures
// (shared by every task of the dialog, cut to the model's limit) and types
// one prompt per line; "✦ 改写" polishes the prompt through the service in
// the window's background job while the dialog stays open.
//
// User-interface thread only. It keeps only its own state (the chosen
// files, the polishing language); the page turns task_options() into tasks.
#pragma once

#include "batch/batch_task_edits.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace vd {

class BatchLog;
class ReferenceImageDropFrame;
class Workbench;

class BatchTaskDialog final : public QDialog {
    Q_OBJECT
public:
    BatchTaskDialog(Workbench& bench, const BatchLog& log, QWidget* parent = nullptr);

    QString chosen_type() const;
    QString chosen_model() const;
    int reference_limit() const;
    const QStringList& reference_files() const { return m_files; }

    // Checks the files and adds the acceptable ones up to the limit, with
    // the member's messages for refused and surplus files.
    void add_reference_files(const QStringList& paths);
    void choose_reference_files();
    void remove_reference_file(int index);
    void clear_reference_files();
    void toggle_polish_language();
    void polish_prompt();

    // One set of arguments per task, in prompt order.
    QList<NewBatchTask> task_options() const;

    QComboBox* type_combo() const { return m_type; }
    QComboBox* model_combo() const { return m_model; }
    QComboBox* ratio_combo() const { return m_ratio; }
    QSpinBox* count_spin() const { return m_count; }
    QComboBox* duration_combo() const { return m_duration; }
    QComboBox* size_combo() const { return m_size; }
    QComboBox* resolution_combo() const { return m_resolution; }
    QPlainTextEdit* prompt_edit() const { return m_prompt; }
    QPushButton* polish_button() const { return m_polish; }
    QPushButton* language_button() const { return m_language; }
    QLabel* reference_badge() const { return m_badge; }
    QLabel* reference_guide() const { return m_guide; }
    QPushButton* accept_button() const { return m_accept; }
    const QString& polish_language() const { return m_polish_language; }

private:
    QWidget* build_reference_panel();
    void on_type_changed();
    void refresh_parameters();
    void refresh_reference_state();
    void rebuild_reference_grid();
    void on_drag_state_changed(bool active);
    void on_polished(const Json& answer);

    Workbench& m_bench;
    const BatchLog& m_log;
    QStringList m_files;
    QString m_polish_language = QStringLiteral("zh");

    QComboBox* m_type = nullptr;
    QComboBox* m_model = nullptr;
    QComboBox* m_ratio = nullptr;
    QSpinBox* m_count = nullptr;
    QComboBox* m_duration = nullptr;
    QComboBox* m_size = nullptr;
    QComboBox* m_resolution = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_guide = nullptr;
    ReferenceImageDropFrame* m_drop = nullptr;
    QGridLayout* m_grid = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QPushButton* m_polish = nullptr;
    QPushButton* m_language = nullptr;
    QPushButton* m_accept = nullptr;
};

} // namespace vd
