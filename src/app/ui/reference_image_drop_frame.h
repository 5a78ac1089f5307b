// A frame that takes local image files dragged onto it from the system's
// file browser (the reference pictures of the task dialog and the creation
// composer). It keeps only its enabled flag and its "a drag is over me"
// state, shown as the dynamic property `dropActive` ("true"/"false") for the
// style sheet, and reports dropped files through `filesDropped`; the owner
// decides what they become. User-interface thread only.
#pragma once

#include <QFrame>
#include <QStringList>

class QMimeData;

namespace vd {

// The local files among the dragged URLs whose extension (lower case, with
// the dot) is a picture's, in drag order. Remote URLs and other files are
// left out; drag data without URLs gives nothing.
QStringList reference_image_paths_from_mime(const QMimeData* mime);

class ReferenceImageDropFrame : public QFrame {
    Q_OBJECT
public:
    explicit ReferenceImageDropFrame(QWidget* parent = nullptr);

    static QStringList image_paths_from_mime(const QMimeData* mime) { return reference_image_paths_from_mime(mime); }

    // Disabling also ends a drag state in progress.
    void set_drop_enabled(bool enabled);
    bool drop_enabled() const { return m_drop_enabled; }
    bool drop_active() const { return m_active; }

signals:
    void filesDropped(const QStringList& paths);
    void dragStateChanged(bool active);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void set_drop_active(bool active);

    bool m_drop_enabled = true;
    bool m_active = false;
};

} // namespace vd
