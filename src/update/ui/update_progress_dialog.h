// The modal dialog that shows an installation's progress. It has no close
// button and ignores Escape: the installation cannot be cancelled half-way,
// and the controller closes the dialog when it ends.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace vd {

class UpdateProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget* parent = nullptr);

    // Clamps `percent` to 0..100; an empty text shows "正在更新...".
    void set_progress(int percent, const QString& text);
    // Closes for good (the member cannot).
    void finish();

    int percent() const;
    QString text() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

private:
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    bool m_finishing = false;
};

} // namespace vd
