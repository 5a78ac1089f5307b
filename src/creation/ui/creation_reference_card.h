// One reference picture in the composer's strip: a 76 × 76 thumbnail that
// opens its source on a click, with a remove button in its corner. The page
// loads the picture into `thumbnail()`. UI thread only.
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace vd::creation {

inline constexpr int REFERENCE_CARD_SIDE = 76;

class CreationReferenceCard : public QFrame {
    Q_OBJECT
public:
    // `source`: a local path or a URL, may be empty (then a click opens nothing).
    CreationReferenceCard(int index, const QString& source, const QString& name, QWidget* parent = nullptr);

    int index() const { return m_index; }
    QString source() const { return m_source; }
    QLabel* thumbnail() const { return m_thumbnail; }
    QPushButton* remove_button() const { return m_remove; }

    // The remove button is disabled while busy.
    void set_busy(bool busy);

signals:
    void removeRequested(int index);
    void openRequested(const QString& source);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_index = 0;
    QString m_source;
    QLabel* m_thumbnail = nullptr;
    QPushButton* m_remove = nullptr;
};

} // namespace vd::creation
