// How the download page is put together: the control panel on the left and
// the manifest and progress panels on the right. The behaviour lives in
// download_page.cpp.
#include "app/constants.h"
#include "app/ui/controls.h"
#include "app/ui/log_view.h"
#include "app/ui/widget_factories.h"
#include "download/result_manifest.h"
#include "download/ui/download_file_model.h"
#include "download/ui/download_page.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace vd {

namespace {

// Builds one framed control section headed by its kicker label and hands back, through `layout`,
// the section's vertical layout so the caller can append widgets below the label. The frame's
// object name is only a default; the time section overwrites it.
QFrame* control_section(const QString& kicker, QWidget* parent, QVBoxLayout*& layout)
{
    auto* section = new QFrame(parent);
    section->setObjectName(QStringLiteral("ControlSection"));
    layout = new QVBoxLayout(section);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    layout->addWidget(role_label(kicker, "sectionKicker", section));
    return section;
}

} // namespace

// Builds one labelled row for a date-time value and stores the new editor in `field`, which is how
// m_start_input and m_end_input get set. The editor is read-only with no step buttons, so typing
// and stepping can't change it; the row's button opens the picker instead.
QWidget* DownloadPage::build_time_row(const QString& badge, QDateTimeEdit*& field)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("TimeInputRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* badge_label = role_label(badge, "timeBadge", row);
    // A fixed badge width keeps the editors of the start and end rows aligned whatever the badge
    // text.
    badge_label->setFixedWidth(48);
    badge_label->setAlignment(Qt::AlignCenter);
    field = new QDateTimeEdit(row);
    field->setDisplayFormat(QLatin1String(DATETIME_FORMAT));
    field->setReadOnly(true);
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setCursor(Qt::PointingHandCursor);
    _configure_spinbox(field);
    // The filter goes on the editor and on each of its child widgets, because events delivered to
    // an inner child, such as the editor's line edit, do not pass through a filter installed on
    // the parent alone.
    field->installEventFilter(this);
    for (QWidget* child : field->findChildren<QWidget*>())
        child->installEventFilter(this);
    QPushButton* select = _variant_button(QStringLiteral("选择"), "timeSelect", row);
    select->setFixedWidth(58);
    // The lambda keeps this plain pointer copy, so it never refers back to the reference parameter
    // after the function returns; the badge text goes along to open_datetime_picker.
    QDateTimeEdit* target = field;
    connect(select, &QPushButton::clicked, this, [this, target, badge] { open_datetime_picker(target, badge); });
    layout->addWidget(badge_label);
    layout->addWidget(field, 1);
    layout->addWidget(select);
    return row;
}

// Builds the fixed 400-pixel left column: title, hint and a three-step rail at the top, the three
// setting sections inside a vertical scroll area that takes all spare height, and the manifest
// button in a footer below it. The setting inputs are created here and stored as members.
QWidget* DownloadPage::build_control_panel()
{
    auto* panel = _panel();
    panel->setObjectName(QStringLiteral("ControlPanel"));
    panel->setFixedWidth(400);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);

    layout->addWidget(_section_title(QStringLiteral("下载设置"), panel));
    layout->addWidget(_hint(QStringLiteral("先选择记录范围，再拉取清单，确认文件数量后批量下载到本地。"), panel));
    auto* rail = new QFrame(panel);
    rail->setObjectName(QStringLiteral("StepRail"));
    auto* rail_layout = new QHBoxLayout(rail);
    rail_layout->setContentsMargins(0, 0, 0, 0);
    rail_layout->setSpacing(6);
    // Pre-increment numbers the rail labels 1, 2, 3 in list order, matching the numbered kickers
    // of the three sections below.
    int step = 0;
    for (const QString& text : {QStringLiteral("选择范围"), QStringLiteral("拉取清单"), QStringLiteral("开始下载")})
        rail_layout->addWidget(role_label(QStringLiteral("%1. %2").arg(++step).arg(text), "step", rail), 1);
    layout->addWidget(rail);

    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("ControlScroll"));
    // A resizable widget keeps the sections as wide as the viewport; with the horizontal bar off,
    // the column only scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* sections = new QWidget(scroll);
    sections->setObjectName(QStringLiteral("ControlSections"));
    auto* sections_layout = new QVBoxLayout(sections);
    sections_layout->setContentsMargins(0, 0, 0, 0);
    sections_layout->setSpacing(12);

    QVBoxLayout* time_layout = nullptr;
    // control_section assigns time_layout, so this call must come before time_layout is used.
    QFrame* time_section = control_section(QStringLiteral("1. 选择时间范围"), sections, time_layout);
    time_section->setObjectName(QStringLiteral("TimeRangeSection"));
    time_layout->addWidget(_hint(QStringLiteral("服务端只允许最近 3 天内的数据。"), time_section));
    auto* time_box = new QFrame(time_section);
    time_box->setObjectName(QStringLiteral("TimeRangeBox"));
    auto* box_layout = new QVBoxLayout(time_box);
    box_layout->setContentsMargins(10, 10, 10, 10);
    box_layout->setSpacing(8);
    // These two calls create m_start_input and m_end_input through the reference parameter.
    box_layout->addWidget(build_time_row(QStringLiteral("开始"), m_start_input));
    box_layout->addWidget(build_time_row(QStringLiteral("结束"), m_end_input));
    time_layout->addWidget(time_box);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Each quick range pairs the chip's label with the mode key that set_quick_range receives; the
    // label is decoded as UTF-8 and the key as Latin-1.
    const std::pair<const char*, const char*> quick_ranges[] = {{"今天", "today"}, {"24小时", "24h"}, {"3天", "3d"}};
    for (const auto& [text, mode] : quick_ranges) {
        QPushButton* chip = _variant_button(QString::fromUtf8(text), "chip", time_section);
        // The key is copied into each chip's own lambda, so each chip passes its own mode, e.g.
        // the third chip always calls set_quick_range("3d").
        const QString mode_text = QString::fromLatin1(mode);
        connect(chip, &QPushButton::clicked, this, [this, mode_text] { set_quick_range(mode_text); });
        chips->addWidget(chip);
    }
    time_layout->addLayout(chips);
    sections_layout->addWidget(time_section);

    QVBoxLayout* content_layout = nullptr;
    QFrame* content_section = control_section(QStringLiteral("2. 下载内容"), sections, content_layout);
    content_layout->addWidget(
        _hint(QStringLiteral("从Verdalune生成记录拉取可下载结果，可同时选择图片/视频生成和应用生成。"), content_section));
    auto* grid = new QHBoxLayout;
    grid->setSpacing(10);
    auto* scope_column = new QVBoxLayout;
    scope_column->addWidget(_field_label(QStringLiteral("删除范围"), content_section));
    m_scope_combo = new NiceComboBox(content_section);
    m_scope_combo->setObjectName(QStringLiteral("DeletedScopeCombo"));
    // Each item shows the option's label and carries its value as item data, so code reading the
    // combo can use the data rather than the display text.
    for (const DeletedScopeOption& option : DELETED_SCOPE_LABELS)
        m_scope_combo->addItem(QString::fromUtf8(option.label), QString::fromLatin1(option.value));
    _configure_combo(m_scope_combo);
    scope_column->addWidget(m_scope_combo);
    auto* concurrency_column = new QVBoxLayout;
    concurrency_column->addWidget(_field_label(QStringLiteral("下载并发"), content_section));
    m_concurrency = new QSpinBox(content_section);
    m_concurrency->setObjectName(QStringLiteral("ConcurrencyInput"));
    // The concurrency input accepts 1 to 20 and starts at 4.
    m_concurrency->setRange(1, 20);
    m_concurrency->setValue(4);
    _configure_spinbox(m_concurrency);
    concurrency_column->addWidget(m_concurrency);
    grid->addLayout(scope_column, 1);
    grid->addLayout(concurrency_column, 1);
    content_layout->addLayout(grid);
    auto* options = new QHBoxLayout;
    m_include_generation = new ContentOptionCheckBox(QStringLiteral("图片/视频生成"), content_section);
    // Only the generation option starts ticked; the app option starts unticked.
    m_include_generation->setChecked(true);
    m_include_app = new ContentOptionCheckBox(QStringLiteral("应用生成"), content_section);
    options->addWidget(m_include_generation);
    options->addWidget(m_include_app);
    options->addStretch(1);
    content_layout->addLayout(options);
    sections_layout->addWidget(content_section);

    QVBoxLayout* save_layout = nullptr;
    QFrame* save_section = control_section(QStringLiteral("3. 保存与网络"), sections, save_layout);
    save_layout->addWidget(_field_label(QStringLiteral("保存目录"), save_section));
    // The default save folder sits under the user's home directory, shown with the platform's
    // native separators.
    m_folder_input = new QLineEdit(QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Downloads/verdalune")),
                                   save_section);
    m_folder_input->setObjectName(QStringLiteral("SaveFolderInput"));
    _configure_text_input(m_folder_input);
    save_layout->addWidget(m_folder_input);
    auto* folder_buttons = new QHBoxLayout;
    QPushButton* choose = _variant_button(QStringLiteral("选择"), "secondary", save_section);
    QPushButton* open = _variant_button(QStringLiteral("打开目录"), "secondary", save_section);
    choose->setObjectName(QStringLiteral("ChooseFolderButton"));
    open->setObjectName(QStringLiteral("OpenFolderButton"));
    connect(choose, &QPushButton::clicked, this, &DownloadPage::choose_output_folder);
    connect(open, &QPushButton::clicked, this, &DownloadPage::open_output_folder);
    folder_buttons->addWidget(choose);
    folder_buttons->addWidget(open);
    save_layout->addLayout(folder_buttons);
    m_proxy_check = new QCheckBox(QStringLiteral("资源下载走代理"), save_section);
    m_proxy_check->setObjectName(QStringLiteral("ProxyCheck"));
    m_proxy_input = new QLineEdit(QStringLiteral("http://127.0.0.1:7890"), save_section);
    m_proxy_input->setObjectName(QStringLiteral("ProxyInput"));
    // The proxy input starts disabled to match the unticked check box; the toggled connection then
    // keeps its enabled state equal to the check state.
    m_proxy_input->setEnabled(false);
    _configure_text_input(m_proxy_input);
    connect(m_proxy_check, &QCheckBox::toggled, m_proxy_input, &QWidget::setEnabled);
    save_layout->addWidget(m_proxy_check);
    save_layout->addWidget(m_proxy_input);
    sections_layout->addWidget(save_section);
    // The stretch keeps the sections packed at the top when they are shorter than the viewport.
    sections_layout->addStretch(1);
    // Set only after every section is added; the scroll area then owns and shows the container.
    scroll->setWidget(sections);
    layout->addWidget(scroll, 1);

    // The footer sits in the panel's own layout, outside the scroll area, so the manifest button
    // stays in view however far the sections are scrolled.
    auto* footer = new QFrame(panel);
    footer->setObjectName(QStringLiteral("PrimaryActionFooter"));
    auto* footer_layout = new QVBoxLayout(footer);
    footer_layout->setContentsMargins(0, 0, 0, 0);
    m_manifest_button = _variant_button(QStringLiteral("拉取下载清单"), "largePrimary", footer);
    m_manifest_button->setObjectName(QStringLiteral("FetchManifestButton"));
    connect(m_manifest_button, &QPushButton::clicked, this, &DownloadPage::load_manifest);
    footer_layout->addWidget(m_manifest_button);
    layout->addWidget(footer);
    return panel;
}

// Builds the right-hand side: a row of four metric cards, the manifest panel with summary, start
// button, filters, empty-state label and file table, and the progress panel with caption, bar and
// the workbench's log view.
QWidget* DownloadPage::build_workspace()
{
    auto* workspace = new QWidget;
    workspace->setObjectName(QStringLiteral("DownloadWorkspace"));
    auto* layout = new QVBoxLayout(workspace);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(12);
    // _metric returns a card frame and its value label; only the value labels are kept as members
    // so their text can change later, while the frames go into the row. The range card gets
    // stretch 2 against 1 for each other card.
    const MetricWidgets records = _metric(QStringLiteral("总记录"), QStringLiteral("0"), workspace);
    const MetricWidgets files = _metric(QStringLiteral("可下载文件"), QStringLiteral("0"), workspace);
    const MetricWidgets range = _metric(QStringLiteral("时间范围"), QStringLiteral("未拉取"), workspace);
    const MetricWidgets state = _metric(QStringLiteral("当前状态"), QStringLiteral("待拉取"), workspace);
    m_record_count = records.value;
    m_file_count = files.value;
    m_range_value = range.value;
    // The range value alone gets its own role property, distinct from the other three metric
    // values.
    m_range_value->setProperty("role", QStringLiteral("rangeValue"));
    m_state_value = state.value;
    metrics->addWidget(records.frame, 1);
    metrics->addWidget(files.frame, 1);
    metrics->addWidget(range.frame, 2);
    metrics->addWidget(state.frame, 1);
    layout->addLayout(metrics);

    auto* manifest = _panel(workspace);
    manifest->setObjectName(QStringLiteral("ManifestPanel"));
    auto* manifest_layout = new QVBoxLayout(manifest);
    manifest_layout->setContentsMargins(18, 16, 18, 16);
    manifest_layout->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* head_texts = new QVBoxLayout;
    head_texts->addWidget(_section_title(QStringLiteral("下载清单"), manifest));
    // The summary starts empty and is capped at 760 pixels wide.
    m_summary = _hint(QString(), manifest);
    m_summary->setObjectName(QStringLiteral("ManifestSummary"));
    m_summary->setMaximumWidth(760);
    head_texts->addWidget(m_summary);
    head->addLayout(head_texts, 1);
    m_start_button = _variant_button(QStringLiteral("开始下载"), "largePrimary", manifest);
    m_start_button->setObjectName(QStringLiteral("StartDownloadButton"));
    m_start_button->setMinimumWidth(150);
    // The start button starts disabled; nothing in this layout enables it.
    m_start_button->setEnabled(false);
    connect(m_start_button, &QPushButton::clicked, this, &DownloadPage::start_download);
    head->addWidget(m_start_button);
    manifest_layout->addLayout(head);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(10);
    m_search_input = new QLineEdit(manifest);
    m_search_input->setObjectName(QStringLiteral("FileSearchInput"));
    m_search_input->setPlaceholderText(QStringLiteral("搜索文件名"));
    m_search_input->setClearButtonEnabled(true);
    _configure_text_input(m_search_input);
    filters->addWidget(m_search_input, 1);
    filters->addWidget(_field_label(QStringLiteral("类型"), manifest));
    m_media_filter = new NiceComboBox(manifest);
    m_media_filter->setObjectName(QStringLiteral("MediaFilter"));
    m_media_filter->addItems({QString::fromUtf8(MEDIA_FILTER_ALL), QStringLiteral("图片"), QStringLiteral("视频")});
    m_media_filter->setMaxVisibleItems(3);
    m_media_filter->view()->setObjectName(QStringLiteral("MediaFilterPopup"));
    _configure_combo(m_media_filter);
    m_media_filter->setMinimumWidth(120);
    m_media_filter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    filters->addWidget(m_media_filter);
    manifest_layout->addLayout(filters);
    // Typing in the search box and changing the type filter both call apply_download_filter.
    connect(m_search_input, &QLineEdit::textChanged, this, &DownloadPage::apply_download_filter);
    connect(m_media_filter, &QComboBox::currentIndexChanged, this, &DownloadPage::apply_download_filter);

    m_empty_state = new QLabel(manifest);
    m_empty_state->setObjectName(QStringLiteral("EmptyState"));
    m_empty_state->setAlignment(Qt::AlignCenter);
    m_empty_state->setWordWrap(true);
    // The empty-state label and the table are both added with stretch 1 to the same panel layout.
    manifest_layout->addWidget(m_empty_state, 1);

    // The model is parented to the page, not to the table, so its lifetime follows the page.
    m_model = new DownloadFileModel(this);
    m_table = new QTableView(manifest);
    m_table->setObjectName(QStringLiteral("DownloadFileTable"));
    m_table->setModel(m_model);
    // The selection column gets a SelectionCheckDelegate, parented to the table.
    m_table->setItemDelegateForColumn(DownloadFileModel::SelectColumn, new SelectionCheckDelegate(m_table));
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // Fixed row heights and column widths: a view that measured its contents
    // would read every row of a long manifest on each rebuild.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(46);
    QHeaderView* header = m_table->horizontalHeader();
    // Columns can be dragged narrower only down to 54 pixels; each starting width below is at or
    // above that.
    header->setMinimumSectionSize(54);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Starting pixel widths for columns 0 through 5, in that order; the loop bound must match the
    // array's six entries.
    const int widths[] = {58, 58, 84, 150, 72, 68};
    for (int column = 0; column < 6; ++column)
        m_table->setColumnWidth(column, widths[column]);
    header->setStretchLastSection(true);
    // Each ticks_changed from the model makes the page update its download selection state.
    connect(m_model, &DownloadFileModel::ticks_changed, this, &DownloadPage::update_download_selection_state);
    manifest_layout->addWidget(m_table, 1);
    layout->addWidget(manifest, 3);

    auto* progress = _panel(workspace);
    progress->setObjectName(QStringLiteral("ProgressPanel"));
    auto* progress_layout = new QVBoxLayout(progress);
    progress_layout->setContentsMargins(18, 16, 18, 16);
    progress_layout->setSpacing(10);
    auto* progress_head = new QHBoxLayout;
    progress_head->addWidget(_section_title(QStringLiteral("下载进度"), progress));
    progress_head->addStretch(1);
    m_progress_caption = _hint(QString(), progress);
    m_progress_caption->setObjectName(QStringLiteral("ProgressCaption"));
    m_progress_caption->setWordWrap(false);
    m_progress_caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress_head->addWidget(m_progress_caption);
    progress_layout->addLayout(progress_head);
    m_progress_bar = new QProgressBar(progress);
    m_progress_bar->setObjectName(QStringLiteral("DownloadProgressBar"));
    m_progress_bar->setTextVisible(false);
    progress_layout->addWidget(m_progress_bar);
    // The log view comes from the workbench and is added only when it exists; addWidget reparents
    // it into the progress panel.
    if (LogView* log = m_workbench.log_view()) {
        log->setMinimumHeight(132);
        progress_layout->addWidget(log, 1);
    }
    // Stretch 2 here against 3 for the manifest panel splits spare height 3:2, e.g. 500 spare
    // pixels give 300 and 200.
    layout->addWidget(progress, 2);
    return workspace;
}

} // namespace vd
