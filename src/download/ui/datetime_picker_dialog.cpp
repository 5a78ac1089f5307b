/*
 * Builds the modal date-time pop-up: a header with the title and the current choice, a calendar, a
 * time input, and cancel and confirm buttons. The calendar and the time input are read together by
 * selected_datetime. Both of their change signals refresh the header label, so the label always
 * shows the value that accepting would return.
 */
#include "download/ui/datetime_picker_dialog.h"

#include "app/constants.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace vd {

DateTimePickerDialog::DateTimePickerDialog(const QDateTime& initial, const QDateTime& minimum,
                                           const QDateTime& maximum, const QString& title, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("DateTimePickerDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setModal(true);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title_label = new QLabel(title, this);
    title_label->setProperty("role", QStringLiteral("pickerTitle"));
    m_current = new QLabel(this);
    m_current->setProperty("role", QStringLiteral("pickerCurrent"));
    m_current->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(title_label);
    header->addStretch(1);
    header->addWidget(m_current);
    layout->addLayout(header);

    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("DateCalendar"));
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Only the dates of minimum and maximum bound the calendar; the time input accepts any time of
    // day.
    m_calendar->setDateRange(minimum.date(), maximum.date());
    m_calendar->setSelectedDate(initial.date());
    layout->addWidget(m_calendar);

    auto* time_panel = new QWidget(this);
    time_panel->setObjectName(QStringLiteral("PickerTimePanel"));
    auto* time_row = new QHBoxLayout(time_panel);
    time_row->setContentsMargins(0, 0, 0, 0);
    time_row->addWidget(new QLabel(QStringLiteral("时间"), time_panel));
    m_time = new QTimeEdit(initial.time(), time_panel);
    m_time->setObjectName(QStringLiteral("PickerTimeInput"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    time_row->addWidget(m_time, 1);
    layout->addWidget(time_panel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setProperty("variant", QStringLiteral("secondary"));
    m_confirm = new QPushButton(QStringLiteral("确定"), this);
    m_confirm->setProperty("variant", QStringLiteral("primary"));
    // As the default button, confirm is the one Enter triggers in the dialog.
    m_confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, &DateTimePickerDialog::update_current);
    connect(m_time, &QTimeEdit::timeChanged, this, &DateTimePickerDialog::update_current);
    // Called once by hand, because setting the initial date and time happens before the signals
    // are connected, and would otherwise leave the label empty.
    update_current();
}

QDateTime DateTimePickerDialog::selected_datetime() const
{
    // Built from date and time alone, so the result is in local time, matching how
    // datetime_sort_key reads text.
    return QDateTime(m_calendar->selectedDate(), m_time->time());
}

void DateTimePickerDialog::update_current()
{
    // Uses the same DATETIME_FORMAT as the manifest's time texts, so the header looks like the
    // table's time column.
    m_current->setText(selected_datetime().toString(QLatin1String(DATETIME_FORMAT)));
}

} // namespace vd
