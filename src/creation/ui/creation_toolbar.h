// The bar above the creation gallery: title, the media filter (all, video,
// image), the link to the detailed records, the search field, the filter
// button and the gallery zoom. It only emits; the page filters and zooms.
// UI thread only.
#pragma once

#include <QFrame>
#include <QMap>

class QLineEdit;
class QPushButton;
class QSlider;

namespace vd::creation {

inline constexpr int ZOOM_MIN_PERCENT = 70;
inline constexpr int ZOOM_MAX_PERCENT = 120;
inline constexpr int ZOOM_STEP_PERCENT = 5;

// The slider's value rounded to the nearest multiple of the step.
int rounded_zoom_percent(int value);

class CreationToolbar : public QFrame {
    Q_OBJECT
public:
    explicit CreationToolbar(QWidget* parent = nullptr);

    // An unknown value stands for "all"; emits `navChanged` only with
    // `emit_change`.
    void set_nav(const QString& value, bool emit_change = false);
    QString nav() const { return m_nav; }

    QPushButton* nav_button(const QString& value) const { return m_nav_buttons.value(value); }
    QPushButton* detail_button() const { return m_detail; }
    QLineEdit* search() const { return m_search; }
    QPushButton* filter_button() const { return m_filter; }
    QPushButton* zoom_button() const { return m_zoom; }
    QSlider* zoom_slider() const { return m_slider; }
    QPushButton* zoom_reset_button() const { return m_reset; }

signals:
    void navChanged(const QString& value);
    void searchChanged(const QString& text);
    void filtersRequested();
    void scaleChanged(int percent);
    void detailRequested();

private:
    void build_zoom_menu();
    void on_slider_moved(int value);

    QMap<QString, QPushButton*> m_nav_buttons;
    QString m_nav = QStringLiteral("all");
    QPushButton* m_detail = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_filter = nullptr;
    QPushButton* m_zoom = nullptr;
    QSlider* m_slider = nullptr;
    QPushButton* m_reset = nullptr;
};

} // namespace vd::creation
