// The download page's date-time pop-up: a frameless modal card with a
// calendar limited to the allowed days, a time input and the current choice
// in its header.
#pragma once

#include <QDateTime>
#include <QDialog>

class QCalendarWidget;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace vd {

class DateTimePickerDialog : public QDialog {
    Q_OBJECT
public:
    DateTimePickerDialog(const QDateTime& initial, const QDateTime& minimum, const QDateTime& maximum,
                         const QString& title, QWidget* parent = nullptr);

    // The chosen date with the chosen time.
    QDateTime selected_datetime() const;

    QCalendarWidget* calendar() const { return m_calendar; }
    QTimeEdit* time_input() const { return m_time; }
    QLabel* current_label() const { return m_current; }
    QPushButton* confirm_button() const { return m_confirm; }

private:
    void update_current();

    QCalendarWidget* m_calendar = nullptr;
    QTimeEdit* m_time = nullptr;
    QLabel* m_current = nullptr;
    QPushButton* m_confirm = nullptr;
};

} // namespace vd
