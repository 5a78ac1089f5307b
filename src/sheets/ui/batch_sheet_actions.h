// BatchSheetActions: the batch page's spreadsheet work — "↑ 批量导入" with
// its dialog, "▤ 导出结果表格", and the dialog's "↓ 下载 Excel 模板". It
// keeps the reference-image folder index between dialogs.
//
// A child of the page, on the user-interface thread. Imported tasks go the
// way the add-task dialog's do: numbered by the page, put on top of the
// list, the table rebuilt and the list saved.
#pragma once

#include "sheets/ui/batch_import_dialog.h"

#include <QObject>

#include <functional>

namespace vd {

class BatchPage;
class Workbench;

class BatchSheetActions final : public QObject {
    Q_OBJECT
public:
    BatchSheetActions(BatchPage& page, Workbench& bench);

    void open_batch_import_dialog();
    void export_batch_results();
    void download_latest_import_template();
    void download_import_template(const QString& file_type);

    const ImportFolderState& folder_state() const { return m_folder; }
    // Forgets the folder index (logout); the folder itself stays chosen.
    void clear_folder_index() { m_folder.index.reset(); }

    // Runs the import dialog modally; tests answer it instead.
    using DialogRunner = std::function<bool(BatchImportDialog& dialog)>;
    void set_dialog_runner(DialogRunner runner) { m_dialog_runner = std::move(runner); }
    // The folder templates are saved in (default: Downloads in the home folder).
    void set_downloads_folder(const QString& folder) { m_downloads_folder = folder; }

private:
    BatchPage& m_page;
    Workbench& m_bench;
    ImportFolderState m_folder;
    DialogRunner m_dialog_runner;
    QString m_downloads_folder;
};

} // namespace vd
