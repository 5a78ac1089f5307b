/*
 * A dialog that takes an Excel workbook and an optional reference-image folder, scans the folder
 * and reads the sheet on a background thread, and shows a match check before the user confirms the
 * import. Every request goes through request_job, which merges it into at most one queued scan and
 * one queued read. Only one job runs at a time, identified by a sequence number in m_running.
 * on_job_finished applies the result and then starts whatever was queued meanwhile. The caller's
 * ImportFolderState is updated by each scan that finds images, and its folder is saved to
 * settings. The check label keeps a settled text and state, set by set_check; progress messages
 * from show_check replace it only while a job runs.
 */
#include "sheets/ui/batch_import_dialog.h"

#include "app/logging.h"
#include "app/plain_thread.h"
#include "app/settings_keys.h"
#include "app/ui/prompter.h"
#include "app/ui/widget_factories.h"
#include "app/ui/workbench.h"
#include "catalogue/model_catalogue.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace vd {

// One job's output, handed from the worker thread to the dialog. `scanned` and `read` say which
// halves ran, so a scan-only result leaves the preview alone.
struct ImportJobResult {
    bool scanned = false;
    // True when the user picked the folder. Only then does a folder without images produce a
    // message; a silent rescan of the remembered folder does not.
    bool folder_chosen = false;
    QString scanned_folder;
    QString scan_error;
    // Set when the scan found images.
    std::shared_ptr<const ImportImageIndex> index;
    // True when the sheet was read; `preview` is meaningful only then.
    bool read = false;
    BatchImportResult preview;
};

namespace {

// How often the progress text is refreshed while a job runs.
constexpr int PROGRESS_TICK_MS = 100;

// The dynamic properties dropActive and state select rules here, which is why widgets are
// repolished whenever those properties change.
const char DIALOG_STYLE[] = R"(
QDialog#BatchImportDialog { background: #111827; color: #e5edf9; }
QDialog QLabel { color: #e5edf9; }
QFrame#BatchImportHeader, QFrame#BatchImportStepCard, QFrame#BatchImportCheckCard {
    background: #172033; border: 1px solid #35445f; border-radius: 18px; }
QFrame#BatchImportFooter { background: #172033; border-top: 1px solid #35445f; }
QLabel#BatchImportHeroIcon { font-size: 26px; color: #5b8cff; }
QLabel#BatchImportTitle { font-size: 20px; font-weight: 700; }
QLabel#BatchImportSubtitle, QLabel#BatchImportStepHint, QLabel#BatchImportFooterHint,
QLabel#BatchImportFileName, QLabel#BatchImportFolderName { color: #aab7cc; }
QLabel#BatchImportStepNumber { background: #4f7cf7; color: white; border-radius: 12px;
    min-width: 24px; max-width: 24px; min-height: 24px; max-height: 24px; qproperty-alignment: AlignCenter; }
QLabel#BatchImportStepTitle, QLabel#BatchImportCheckTitle { font-size: 15px; font-weight: 700; }
QLabel#BatchImportRequiredBadge { background: #5c2631; color: #fecdd3; border-radius: 9px; padding: 2px 8px; }
QLabel#BatchImportOptionalBadge { background: #344155; color: #d5deeb; border-radius: 9px; padding: 2px 8px; }
QPushButton[variant="importPrimary"], QPushButton[variant="importTemplate"] {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4f7cf7, stop:1 #3264d4);
    color: white; border: none; border-radius: 21px; min-height: 42px; padding: 0 22px; font-weight: 600; }
QPushButton[variant="importPrimary"]:hover, QPushButton[variant="importTemplate"]:hover { background: #5b8cff; }
QPushButton[variant="importPrimary"]:disabled, QPushButton[variant="importTemplate"]:disabled {
    background: #294777; color: #7892bb; }
QPushButton[variant="importQuiet"] { background: transparent; color: #e5edf9; border: 1px solid #35445f;
    border-radius: 21px; min-height: 42px; padding: 0 22px; }
QPushButton[variant="importQuiet"]:hover { background: #1e293b; }
QFrame#BatchImportExcelDropZone { border: 1px dashed #52627d; border-radius: 14px; min-height: 112px; }
QFrame#BatchImportExcelDropZone[dropActive="true"] { background: #152449; border: 2px solid #5b8cff; }
QFrame#BatchImportFolderPicker { border: 1px solid #35445f; border-radius: 14px; }
QLabel#BatchImportDropIcon, QLabel#BatchImportFolderIcon { font-size: 22px; color: #5b8cff; }
QLabel#BatchImportCheckResult { border-radius: 10px; padding: 10px 12px; }
QLabel#BatchImportCheckResult[state="idle"] { color: #aab7cc; }
QLabel#BatchImportCheckResult[state="ready"] { background: #102a25; color: #a7f3d0; border: 1px solid #21695a; }
QLabel#BatchImportCheckResult[state="warning"] { background: #342314; color: #fed7aa; border: 1px solid #8a5425; }
QLabel#BatchImportCheckResult[state="error"] { background: #351b24; color: #fecdd3; border: 1px solid #7f3543; }
QProgressBar#BatchImportProgress { max-height: 6px; border: none; background: #1e293b; border-radius: 3px; }
QProgressBar#BatchImportProgress::chunk { background: #5b8cff; border-radius: 3px; }
)";

// The check text shown while no workbook is chosen.
const char IDLE_TEXT[] = "上传 Excel 后，这里会显示可导入任务数和参考图匹配结果。";

QLabel* named_label(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* named_button(const QString& text, const char* name, const char* variant, QWidget* parent)
{
    QPushButton* button = _variant_button(text, variant, parent);
    if (name)
        button->setObjectName(QString::fromLatin1(name));
    return button;
}

// A property change does not re-run style sheet selectors by itself; unpolish and polish make
// rules such as [state="error"] apply.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QFrame* step_card(const QString& number, const QString& title, bool required, const QString& hint, QWidget* parent,
                  QVBoxLayout** body)
{
    // Builds the numbered card. Its layout is returned through `body`, which must not be null, so
    // the caller appends its widgets below the hint.
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("BatchImportStepCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 18);
    layout->setSpacing(12);
    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(10);
    title_row->addWidget(named_label(number, "BatchImportStepNumber", card));
    title_row->addWidget(named_label(title, "BatchImportStepTitle", card));
    title_row->addWidget(required ? named_label(QStringLiteral("必选"), "BatchImportRequiredBadge", card)
                                  : named_label(QStringLiteral("可选"), "BatchImportOptionalBadge", card));
    title_row->addStretch(1);
    layout->addLayout(title_row);
    QLabel* hint_label = named_label(hint, "BatchImportStepHint", card);
    hint_label->setWordWrap(true);
    layout->addWidget(hint_label);
    *body = layout;
    return card;
}

// The folder scan (when asked) and the sheet read, on the job's thread.
std::shared_ptr<const ImportJobResult> run_import_job(const QString& scan_folder, bool folder_chosen,
                                                      std::shared_ptr<const ImportImageIndex> index,
                                                      const QString& sheet, qint64 first_id, std::atomic<int>* scanned)
{
    // The result is created up front, so a failure in either step still returns something the
    // dialog can apply.
    auto result = std::make_shared<ImportJobResult>();
    result->folder_chosen = folder_chosen;
    try {
        if (!scan_folder.isEmpty()) {
            result->scanned = true;
            result->scanned_folder = scan_folder;
            // `scanned` is the dialog's shared atomic counter; the GUI timer reads it while this
            // scan runs.
            const QStringList images = scan_import_image_folder(scan_folder, &result->scan_error, scanned);
            // Only a scan that found images replaces `index`. Otherwise the index passed in, which
            // is the dialog's earlier folder, stays in use for the read below.
            if (!images.isEmpty()) {
                result->index = std::make_shared<const ImportImageIndex>(build_import_image_index(scan_folder, images));
                index = result->index;
            }
        }
        if (!sheet.isEmpty()) {
            result->read = true;
            const std::shared_ptr<const ModelCatalogue> catalogue = current_model_catalogue();
            // Without any index the read matches against an empty ImportImageIndex.
            result->preview = read_batch_xlsx_tasks(sheet, index ? *index : ImportImageIndex{}, *catalogue, first_id);
        }
    } catch (const std::bad_alloc&) {
        result->preview = {};
        result->preview.error = QStringLiteral("内存不足，无法读取该表格");
    }
    return result;
}

} // namespace

// --- Drop zone --------------------------------------------------------------------------------

BatchImportFileDropFrame::BatchImportFileDropFrame(QWidget* parent) : QFrame(parent)
{
    // dropActive starts as "false", so the style sheet's highlighted-drop rule is off.
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setProperty("dropActive", QStringLiteral("false"));
}

bool BatchImportFileDropFrame::accepts_path(const QString& path)
{
    // A case-insensitive suffix check on the path only. The file's content is not looked at.
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".xls")) || lower.endsWith(QLatin1String(".xlsx"));
}

void BatchImportFileDropFrame::set_drop_active(bool active)
{
    // Returning early avoids a repolish and a repeated signal on every drag enter.
    if (active == m_active)
        return;
    m_active = active;
    setProperty("dropActive", active ? QStringLiteral("true") : QStringLiteral("false"));
    repolish(this);
    emit dragStateChanged(active);
}

void BatchImportFileDropFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // The drag is accepted when any URL is a local .xls or .xlsx file. An ignored drag never
    // receives a drop.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile() && accepts_path(url.toLocalFile())) {
            set_drop_active(true);
            event->acceptProposedAction();
            return;
        }
    }
    event->ignore();
}

void BatchImportFileDropFrame::dragLeaveEvent(QDragLeaveEvent* event)
{
    set_drop_active(false);
    QFrame::dragLeaveEvent(event);
}

void BatchImportFileDropFrame::dropEvent(QDropEvent* event)
{
    // The highlight is cleared before the URLs are checked, so a rejected drop clears it too. Only
    // the first acceptable file is emitted.
    set_drop_active(false);
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile() && accepts_path(url.toLocalFile())) {
            event->acceptProposedAction();
            emit fileSelected(url.toLocalFile());
            return;
        }
    }
    event->ignore();
}

void BatchImportFileDropFrame::mousePressEvent(QMouseEvent* event)
{
    // A left click opens the file browser; other buttons keep QFrame's handling.
    if (event->button() == Qt::LeftButton) {
        emit browseRequested();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

// --- Dialog -------------------------------------------------------------------------------------

BatchImportDialog::BatchImportDialog(Workbench& bench, ImportFolderState& folder, qint64 first_id, QWidget* parent)
    : QDialog(parent), m_bench(bench), m_folder(folder), m_first_id(first_id),
      m_signals(std::make_shared<ImportJobSignals>()), m_scanned(std::make_shared<std::atomic<int>>(0))
{
    // m_signals and m_scanned are shared pointers because worker threads capture copies of them,
    // so the signal object and counter outlive the job even if the dialog goes first.
    setObjectName(QStringLiteral("BatchImportDialog"));
    setWindowTitle(QStringLiteral("批量导入任务"));
    setMinimumSize(760, 650);
    resize(840, 760);
    setStyleSheet(QString::fromUtf8(DIALOG_STYLE));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_header());
    auto* content = new QWidget(this);
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(28, 24, 28, 24);
    content_layout->setSpacing(16);
    content_layout->addWidget(build_sheet_card());
    content_layout->addWidget(build_folder_card());
    content_layout->addWidget(build_check_card());
    content_layout->addStretch(1);
    layout->addWidget(content, 1);
    layout->addWidget(build_footer());

    m_progress_timer = new QTimer(this);
    m_progress_timer->setInterval(PROGRESS_TICK_MS);
    connect(m_progress_timer, &QTimer::timeout, this, &BatchImportDialog::on_progress_tick);
    // finished is emitted on the worker thread. The queued connection runs on_job_finished on the
    // dialog's own thread.
    connect(m_signals.get(), &ImportJobSignals::finished, this, &BatchImportDialog::on_job_finished,
            Qt::QueuedConnection);

    set_check(QString::fromUtf8(IDLE_TEXT), QStringLiteral("idle"));
    // A folder index kept from earlier is shown at once. Otherwise a remembered folder that still
    // exists is rescanned with folder_chosen false, so no message appears if it has no images, and
    // nothing is read.
    if (m_folder.has_index())
        show_folder_card(m_folder.index->image_count);
    else if (!m_folder.folder.isEmpty() && QFileInfo(m_folder.folder).isDir())
        request_job(m_folder.folder, false, false);
}

BatchImportDialog::~BatchImportDialog() = default;

QWidget* BatchImportDialog::build_header()
{
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("BatchImportHeader"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(28, 20, 28, 20);
    layout->setSpacing(16);
    layout->addWidget(named_label(QStringLiteral("↑"), "BatchImportHeroIcon", header));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(named_label(QStringLiteral("批量导入任务"), "BatchImportTitle", header));
    texts->addWidget(
        named_label(QStringLiteral("上传 Excel，并可选一个参考图文件夹进行文件名匹配"), "BatchImportSubtitle", header));
    layout->addLayout(texts, 1);
    return header;
}

QWidget* BatchImportDialog::build_sheet_card()
{
    QVBoxLayout* body = nullptr;
    QFrame* card = step_card(QStringLiteral("1"), QStringLiteral("上传 Excel 表格"), true,
                             QStringLiteral("支持 .xlsx / .xls，选择后会先检查任务和参考图文件名。"), this, &body);
    m_template_button =
        named_button(QStringLiteral("↓ 下载 Excel 模板"), "BatchImportTemplateButton", "importTemplate", card);
    auto* template_row = new QHBoxLayout;
    template_row->addWidget(m_template_button);
    template_row->addStretch(1);
    body->addLayout(template_row);

    m_drop = new BatchImportFileDropFrame(card);
    m_drop->setObjectName(QStringLiteral("BatchImportExcelDropZone"));
    auto* drop_layout = new QVBoxLayout(m_drop);
    drop_layout->setContentsMargins(22, 18, 22, 18);
    drop_layout->setSpacing(6);
    QLabel* icon = named_label(QStringLiteral("↑"), "BatchImportDropIcon", m_drop);
    m_drop_title = named_label(QStringLiteral("点击选择或拖入 Excel 文件"), "BatchImportDropTitle", m_drop);
    m_file_name = named_label(QStringLiteral("Excel 是任务主数据源"), "BatchImportFileName", m_drop);
    m_file_name->setWordWrap(true);
    // The labels let mouse events through, so a click anywhere in the zone reaches the frame's
    // mousePressEvent.
    for (QLabel* label : {icon, m_drop_title, m_file_name}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAlignment(Qt::AlignCenter);
        drop_layout->addWidget(label);
    }
    body->addWidget(m_drop);
    connect(m_drop, &BatchImportFileDropFrame::fileSelected, this, &BatchImportDialog::choose_sheet);
    connect(m_drop, &BatchImportFileDropFrame::browseRequested, this, &BatchImportDialog::browse_sheet);
    connect(m_drop, &BatchImportFileDropFrame::dragStateChanged, this, &BatchImportDialog::on_drag_state_changed);
    return card;
}

QWidget* BatchImportDialog::build_folder_card()
{
    QVBoxLayout* body = nullptr;
    QFrame* card = step_card(QStringLiteral("2"), QStringLiteral("选择参考图文件夹"), false,
                             QStringLiteral("仅用于匹配 Excel 中填写的本地图片名，不会单独创建任务。"), this, &body);
    auto* picker = new QFrame(card);
    picker->setObjectName(QStringLiteral("BatchImportFolderPicker"));
    auto* layout = new QHBoxLayout(picker);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);
    layout->addWidget(named_label(QStringLiteral("□"), "BatchImportFolderIcon", picker));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_folder_title = named_label(QStringLiteral("点击选择参考图文件夹"), "BatchImportFolderTitle", picker);
    m_folder_name = named_label(QStringLiteral("可跳过；Excel 只填写提示词或使用图片 URL 时无需选择"),
                                "BatchImportFolderName", picker);
    m_folder_name->setWordWrap(true);
    texts->addWidget(m_folder_title);
    texts->addWidget(m_folder_name);
    layout->addLayout(texts, 1);
    m_folder_button = named_button(QStringLiteral("选择文件夹"), "BatchImportFolderButton", "importTemplate", picker);
    layout->addWidget(m_folder_button);
    body->addWidget(picker);
    connect(m_folder_button, &QPushButton::clicked, this, &BatchImportDialog::browse_folder);
    return card;
}

QWidget* BatchImportDialog::build_check_card()
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("BatchImportCheckCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 14, 18, 16);
    layout->setSpacing(8);
    layout->addWidget(named_label(QStringLiteral("导入前匹配检查"), "BatchImportCheckTitle", card));
    m_check = named_label(QString(), "BatchImportCheckResult", card);
    m_check->setWordWrap(true);
    layout->addWidget(m_check);
    m_progress = new QProgressBar(card);
    m_progress->setObjectName(QStringLiteral("BatchImportProgress"));
    // A 0..0 range makes the bar an indeterminate busy indicator.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->hide();
    layout->addWidget(m_progress);
    return card;
}

QWidget* BatchImportDialog::build_footer()
{
    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("BatchImportFooter"));
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(28, 14, 28, 14);
    layout->setSpacing(12);
    layout->addWidget(
        named_label(QStringLiteral("导入后仍可在任务列表中单独调整参考图"), "BatchImportFooterHint", footer), 1);
    QPushButton* cancel = named_button(QStringLiteral("取消"), nullptr, "importQuiet", footer);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = named_button(QStringLiteral("确认导入"), "BatchImportConfirmButton", "importPrimary", footer);
    // Starts disabled; update_confirm enables it once a finished preview holds tasks.
    m_confirm->setEnabled(false);
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // Checks the same condition as update_confirm again before accepting.
        if (!is_busy() && !m_preview.tasks.isEmpty())
            accept();
    });
    layout->addWidget(cancel);
    layout->addWidget(m_confirm);
    return footer;
}

QString BatchImportDialog::check_state() const
{
    // The state property that show_check last set.
    return m_check->property("state").toString();
}

void BatchImportDialog::show_check(const QString& text, const QString& state)
{
    m_check->setText(text);
    // Only a change of state costs a repolish; text changes alone do not.
    if (m_check->property("state").toString() != state) {
        m_check->setProperty("state", state);
        repolish(m_check);
    }
}

void BatchImportDialog::set_check(const QString& text, const QString& state)
{
    // Records the settled text and state, which on_job_finished restores after progress messages
    // have replaced them.
    m_settled_text = text;
    m_settled_state = state;
    show_check(text, state);
}

void BatchImportDialog::show_folder_card(int images)
{
    m_folder_title->setText(QStringLiteral("已选择 %1 张图片").arg(images));
    m_folder_name->setText(QDir::toNativeSeparators(m_folder.folder));
    m_folder_name->setToolTip(QDir::toNativeSeparators(m_folder.folder));
    m_folder_button->setText(QStringLiteral("更换文件夹"));
}

void BatchImportDialog::update_confirm()
{
    // The only place the confirm button's enabled state is decided, after each change to the job
    // or the preview.
    m_confirm->setEnabled(!is_busy() && !m_preview.tasks.isEmpty());
}

void BatchImportDialog::browse_sheet()
{
    const QString path = m_bench.prompter().open_file_name(this, QStringLiteral("选择批量导入 Excel"), QDir::homePath(),
                                                           QStringLiteral("Excel Files (*.xlsx *.xls)"));
    // An empty path means the user cancelled, and nothing changes.
    if (!path.isEmpty())
        choose_sheet(path);
}

void BatchImportDialog::choose_sheet(const QString& path)
{
    const QFileInfo info(path);
    // On either refusal below, the earlier sheet path and preview stay as they were; only the
    // check label shows the error.
    if (!info.exists() || !info.isFile()) {
        set_check(QStringLiteral("所选 Excel 文件不存在，请重新选择。"), QStringLiteral("error"));
        return;
    }
    if (!BatchImportFileDropFrame::accepts_path(path)) {
        set_check(QStringLiteral("仅支持 .xlsx 或 .xls 文件。"), QStringLiteral("error"));
        return;
    }
    m_sheet_path = path;
    m_file_name->setText(info.fileName());
    m_file_name->setToolTip(QDir::toNativeSeparators(info.absoluteFilePath()));
    m_drop_title->setText(QStringLiteral("已选择 Excel 文件"));
    // Each new sheet clears the preview and queues a read.
    refresh_preview();
}

void BatchImportDialog::browse_folder()
{
    // The browser opens at the remembered folder when it still exists, else at home.
    const QString start =
        !m_folder.folder.isEmpty() && QFileInfo(m_folder.folder).isDir() ? m_folder.folder : QDir::homePath();
    const QString folder = m_bench.prompter().existing_directory(this, QStringLiteral("选择参考图文件夹"), start);
    if (!folder.isEmpty())
        choose_folder(folder);
}

void BatchImportDialog::choose_folder(const QString& folder)
{
    // A new folder also re-reads the chosen sheet, so the matches reflect that folder.
    request_job(folder, true, !m_sheet_path.isEmpty());
}

void BatchImportDialog::on_drag_state_changed(bool active)
{
    if (active)
        m_drop_title->setText(QStringLiteral("松开即可读取 Excel 文件"));
    else
        m_drop_title->setText(m_sheet_path.isEmpty() ? QStringLiteral("点击选择或拖入 Excel 文件")
                                                     : QStringLiteral("已选择 Excel 文件"));
}

void BatchImportDialog::refresh_preview()
{
    // The old preview is dropped and confirm is disabled before the read, so a stale result cannot
    // be confirmed.
    m_preview = {};
    update_confirm();
    if (m_sheet_path.isEmpty()) {
        set_check(QString::fromUtf8(IDLE_TEXT), QStringLiteral("idle"));
        return;
    }
    request_job(QString(), false, true);
}

void BatchImportDialog::request_job(const QString& scan_folder, bool folder_chosen, bool read)
{
    // Requests merge: the newest scan folder wins, and `chosen` and `read` are ORed in. So if
    // folders A then B are picked during a running job, only B is scanned next, still counted as
    // chosen. With no job running, the merged request starts at once; otherwise on_job_finished
    // starts it.
    if (!scan_folder.isEmpty()) {
        m_queued_scan = scan_folder;
        m_queued_scan_chosen = m_queued_scan_chosen || folder_chosen;
    }
    m_queued_read = m_queued_read || read;
    if (m_running == 0)
        start_next_job();
}

void BatchImportDialog::start_next_job()
{
    // Nothing is queued, for example after a finish with no new request.
    if (m_queued_scan.isEmpty() && !m_queued_read)
        return;
    // Takes and clears the queued parts. The sheet path is read now, so the newest chosen sheet is
    // the one read.
    const QString scan_folder = std::exchange(m_queued_scan, QString());
    const bool chosen = std::exchange(m_queued_scan_chosen, false);
    const QString sheet = std::exchange(m_queued_read, false) ? m_sheet_path : QString();
    // Sequences start at 1, so m_running is 0 only while no job runs; results from any other
    // sequence are ignored.
    const quint64 sequence = ++m_sequence;
    m_running = sequence;
    m_scanning = !scan_folder.isEmpty();
    // Resets the counter so the progress text starts from zero for this scan.
    m_scanned->store(0);
    update_confirm();
    m_progress->show();
    // Shows the progress text at once rather than after the first timer tick.
    on_progress_tick();
    m_progress_timer->start();
    // The worker gets copies of everything it uses, including the folder index as it stands now.
    // `holder` keeps the signal object alive until the emit.
    start_plain_thread(QStringLiteral("BatchImport"), [holder = m_signals, sequence, scan_folder, chosen,
                                                       index = m_folder.index, sheet, first_id = m_first_id,
                                                       scanned = m_scanned] {
        emit holder->finished(sequence, run_import_job(scan_folder, chosen, index, sheet, first_id, scanned.get()));
    });
}

void BatchImportDialog::on_progress_tick()
{
    // Uses show_check, not set_check, so the settled text survives and comes back when the job
    // ends.
    if (m_scanning)
        show_check(QStringLiteral("正在扫描参考图文件夹，已找到 %1 张图片…").arg(m_scanned->load()),
                   QStringLiteral("idle"));
    else
        show_check(QStringLiteral("正在读取 Excel，请稍候…"), QStringLiteral("idle"));
}

void BatchImportDialog::on_job_finished(quint64 sequence, const std::shared_ptr<const ImportJobResult>& result)
{
    // Ignores a result whose sequence is no longer the running one, and a null result.
    if (sequence != m_running || !result)
        return;
    m_running = 0;
    m_scanning = false;
    m_progress_timer->stop();
    m_progress->hide();
    // Removes the progress message before the result may set a new settled text.
    show_check(m_settled_text, m_settled_state);

    if (result->scanned) {
        if (!result->scan_error.isEmpty())
            log_error(QStringLiteral("Scan import image folder failed"), result->scan_error);
        // A scan that found images becomes the shared folder state and the remembered folder in
        // settings.
        if (result->index) {
            m_folder.folder = result->scanned_folder;
            m_folder.index = result->index;
            m_bench.settings().setValue(QString::fromLatin1(BATCH_IMAGE_FOLDER_KEY), m_folder.folder);
            show_folder_card(m_folder.index->image_count);
        } else if (result->folder_chosen) {
            m_bench.prompter().information(this, QStringLiteral("没有图片"),
                                           QStringLiteral("该文件夹下没有可用于匹配的图片文件"));
        }
    }
    // A read asked for meanwhile supersedes this one.
    if (result->read && !m_queued_read) {
        const BatchImportResult& preview = result->preview;
        m_preview = {};
        // A read error and a sheet without tasks both leave the preview empty, so confirm stays
        // disabled.
        if (!preview.error.isEmpty()) {
            log_error(QStringLiteral("Preview batch Excel import failed"), preview.error);
            set_check(QStringLiteral("Excel 读取失败：%1").arg(preview.error), QStringLiteral("error"));
        } else if (preview.tasks.isEmpty()) {
            set_check(QStringLiteral("Excel 中没有读到可导入任务，请检查表头和提示词内容。"), QStringLiteral("error"));
        } else {
            m_preview = preview;
            // The check text also depends on whether a folder index is available for matching.
            const ImportCheckText check = import_check_text(m_preview, m_folder.has_index());
            set_check(check.text, check.state);
        }
    }
    // Confirm is re-evaluated now that no job runs; start_next_job then runs anything queued
    // meanwhile, or returns at once.
    update_confirm();
    start_next_job();
}

} // namespace vd
