/*
 * Builds the history filter panel: four checkbox columns (type, aspect ratio, status, duration)
 * from a fixed spec, plus an exclusive newest/oldest sort pair. Each user change emits `changed`
 * with the whole values() map, whose keys are the column keys, each holding its list of checked
 * values, plus "sort_mode". clear resets every control with signals blocked and then emits once.
 * The done button only emits closeRequested.
 */
#include "creation/ui/creation_filter_panel.h"

#include "creation/ui/creation_ui_parts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vd::creation {
namespace {

// The dynamic property under which each checkbox stores the value that values() reports.
constexpr const char* VALUE_PROPERTY = "filterValue";

struct ColumnSpec {
    // The key names this column's list in the values() map and is what check_boxes looks up.
    const char* key;
    QString title;
    QList<QPair<QString, QString>> options; // (label, value)
};

QList<ColumnSpec> column_specs()
{
    QList<QPair<QString, QString>> durations;
    // Each duration is labelled "N 秒" and carries the bare number of seconds as its value, for
    // example "8".
    for (const int seconds : {3, 4, 5, 6, 8, 10, 12, 15})
        durations.append({QStringLiteral("%1 秒").arg(seconds), QString::number(seconds)});
    return {
        {"types",
         QStringLiteral("类型"),
         {{QStringLiteral("图片"), QStringLiteral("image")}, {QStringLiteral("视频"), QStringLiteral("video")}}},
        {"aspects",
         QStringLiteral("宽高比"),
         {{QStringLiteral("横向"), QStringLiteral("16:9")},
          {QStringLiteral("纵向"), QStringLiteral("9:16")},
          {QStringLiteral("自由格式"), QStringLiteral("1:1")}}},
        {"statuses",
         QStringLiteral("状态"),
         {{QStringLiteral("已生成"), QStringLiteral("success")},
          {QStringLiteral("生成中"), QStringLiteral("running")},
          {QStringLiteral("失败"), QStringLiteral("failed")}}},
        {"durations", QStringLiteral("时长"), durations},
    };
}

} // namespace

CreationFilterPanel::CreationFilterPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CreationFilterPanel"));
    setFixedWidth(600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(named_label(QStringLiteral("过滤条件"), QStringLiteral("CreationSectionTitle"), this));
    header->addStretch(1);
    m_done = creation_button(QStringLiteral("完成"), "creationSoft", this);
    connect(m_done, &QPushButton::clicked, this, &CreationFilterPanel::closeRequested);
    header->addWidget(m_done);
    column->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(8);
    int grid_column = 0;
    for (const ColumnSpec& spec : column_specs()) {
        Column entry{QString::fromLatin1(spec.key), {}};
        // The column title sits in row 0 and its checkboxes fill rows from 1 downward in the same
        // grid column.
        grid->addWidget(named_label(spec.title, QStringLiteral("CreationSectionTitle"), this), 0, grid_column);
        int grid_row = 1;
        for (const auto& [label, value] : spec.options) {
            auto* box = new QCheckBox(label, this);
            box->setProperty(VALUE_PROPERTY, value);
            box->setCursor(Qt::PointingHandCursor);
            // Any box toggle emits the full current map, not only the box that changed.
            connect(box, &QCheckBox::toggled, this, [this] { emit changed(values()); });
            grid->addWidget(box, grid_row++, grid_column, Qt::AlignTop);
            entry.boxes.append(box);
        }
        m_columns.append(entry);
        ++grid_column;
    }
    // rowCount is one past the last used row, so the stretch goes on an empty row below every
    // column and packs the boxes to the top.
    grid->setRowStretch(grid->rowCount(), 1);
    column->addLayout(grid);

    auto* sort_row = new QHBoxLayout;
    sort_row->addWidget(named_label(QStringLiteral("排序方式"), QStringLiteral("CreationSectionTitle"), this));
    m_newest = new QRadioButton(QStringLiteral("最新"), this);
    m_oldest = new QRadioButton(QStringLiteral("最早"), this);
    // QButtonGroup is exclusive by default, so exactly one of the pair stays checked.
    auto* sort_group = new QButtonGroup(this);
    sort_group->addButton(m_newest);
    sort_group->addButton(m_oldest);
    // Newest is checked before the toggled connections exist, so the initial state emits nothing.
    m_newest->setChecked(true);
    // A switch of the exclusive pair toggles both; only the checked one
    // reports, so a change of order emits once.
    for (QRadioButton* radio : {m_newest, m_oldest}) {
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                emit changed(values());
        });
        sort_row->addWidget(radio);
    }
    sort_row->addStretch(1);
    m_clear = creation_button(QStringLiteral("清除筛选"), "creationSoft", this);
    connect(m_clear, &QPushButton::clicked, this, &CreationFilterPanel::clear);
    sort_row->addWidget(m_clear);
    column->addLayout(sort_row);

    hide();
}

QVariantMap CreationFilterPanel::values() const
{
    QVariantMap result;
    // Every column key is present even with nothing checked; for example, ticking 视频 and 纵向 gives
    // types ["video"], aspects ["9:16"], empty statuses and durations, and sort_mode "newest".
    for (const Column& entry : m_columns) {
        QStringList checked;
        for (const QCheckBox* box : entry.boxes) {
            if (box->isChecked())
                checked.append(box->property(VALUE_PROPERTY).toString());
        }
        result.insert(entry.key, checked);
    }
    result.insert(QStringLiteral("sort_mode"),
                  m_newest->isChecked() ? QStringLiteral("newest") : QStringLiteral("oldest"));
    return result;
}

void CreationFilterPanel::clear()
{
    for (const Column& entry : std::as_const(m_columns)) {
        for (QCheckBox* box : entry.boxes) {
            // Each box is blocked while it is unchecked so clearing emits once rather than once
            // per box.
            const QSignalBlocker blocker(box);
            box->setChecked(false);
        }
    }
    {
        const QSignalBlocker newest(m_newest);
        // Both radios are blocked because checking newest also unchecks oldest, which would
        // otherwise emit.
        const QSignalBlocker oldest(m_oldest);
        m_newest->setChecked(true);
    }
    // The panel emits once even when nothing was set to begin with.
    emit changed(values());
}

QList<QCheckBox*> CreationFilterPanel::check_boxes(const QString& key) const
{
    for (const Column& entry : m_columns) {
        if (entry.key == key)
            return entry.boxes;
    }
    // An unknown key gives an empty list.
    return {};
}

} // namespace vd::creation
