// The "批量图生视频" dialog: one parameter set for the chosen tasks'
// image-to-video stage, or the parameters each task brought from its
// spreadsheet row. It only asks; the page submits. User-interface thread.
#pragma once

#include "batch/batch_retry.h"
#include "batch/batch_task.h"

#include <QDialog>
#include <QList>

#include <functional>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace vd {

class ImageToVideoDialog : public QDialog {
    Q_OBJECT
public:
    enum class Choice { Cancelled, ExcelParameters, SharedParameters };

    // `tasks` are the chosen tasks; the first one presets the fields.
    explicit ImageToVideoDialog(const QList<BatchTask>& tasks, QWidget* parent = nullptr);

    Choice choice() const { return m_choice; }
    // The fields as one parameter set (meaningful after SharedParameters).
    ImageToVideoParameters parameters() const;

    QComboBox* model_combo() const { return m_model; }
    QComboBox* ratio_combo() const { return m_ratio; }
    QComboBox* duration_combo() const { return m_duration; }
    QComboBox* resolution_combo() const { return m_resolution; }
    QPlainTextEdit* prompt_editor() const { return m_prompt; }
    QPushButton* excel_button() const { return m_excel; }
    QPushButton* shared_button() const { return m_shared; }
    QPushButton* cancel_button() const { return m_cancel; }

private:
    QString current_model() const;
    void refresh_model_options();
    void finish(Choice choice);

    BatchTask m_first;
    Choice m_choice = Choice::Cancelled;
    QComboBox* m_model = nullptr;
    QComboBox* m_ratio = nullptr;
    QComboBox* m_duration = nullptr;
    QComboBox* m_resolution = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QPushButton* m_excel = nullptr;
    QPushButton* m_shared = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Shows the dialog modally (exec); offscreen tests answer it instead through
// the runner they set (an empty runner restores exec).
using ImageToVideoDialogRunner = std::function<void(ImageToVideoDialog& dialog)>;
void set_image_to_video_dialog_runner(ImageToVideoDialogRunner runner);
void run_image_to_video_dialog(ImageToVideoDialog& dialog);

} // namespace vd
