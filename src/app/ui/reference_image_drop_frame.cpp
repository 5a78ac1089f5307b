/*
 * Checks each drag over the frame for local picture files, reflects that in the dropActive
 * property and the dragStateChanged signal, and passes the paths on through filesDropped when they
 * are dropped. Every state change goes through set_drop_active. It refuses to switch on while
 * drops are disabled and does nothing when the state is unchanged, so the signal fires only on
 * real transitions.
 */
#include "app/ui/reference_image_drop_frame.h"

#include "app/ui/style_sheet.h"
#include "common/media_types.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace vd {

QStringList reference_image_paths_from_mime(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QString suffix = QFileInfo(path).suffix().toLower();
        // The suffix is lower-cased and given a dot before the lookup, so photo.PNG matches as
        // .png; a file with no suffix is skipped.
        if (!suffix.isEmpty() && RESULT_IMAGE_EXTENSIONS.contains(QLatin1Char('.') + suffix))
            paths.append(path);
    }
    return paths;
}

ReferenceImageDropFrame::ReferenceImageDropFrame(QWidget* parent) : QFrame(parent)
{
    setAcceptDrops(true);
    // Starts as "false" to match the initial m_active.
    setProperty("dropActive", QStringLiteral("false"));
}

void ReferenceImageDropFrame::set_drop_enabled(bool enabled)
{
    m_drop_enabled = enabled;
    if (!enabled)
        set_drop_active(false);
}

void ReferenceImageDropFrame::set_drop_active(bool active)
{
    if (active && !m_drop_enabled)
        return;
    if (active == m_active)
        return;
    m_active = active;
    setProperty("dropActive", active ? QStringLiteral("true") : QStringLiteral("false"));
    repolish(this);
    emit dragStateChanged(active);
}

void ReferenceImageDropFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag is only accepted, and the frame only lit, when at least one usable picture path is
    // present.
    if (m_drop_enabled && !reference_image_paths_from_mime(event->mimeData()).isEmpty()) {
        set_drop_active(true);
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void ReferenceImageDropFrame::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt hands the move event the enter event's verdict; it is decided again
    // here because the enabled flag may have changed during the drag.
    if (m_drop_enabled && !reference_image_paths_from_mime(event->mimeData()).isEmpty()) {
        set_drop_active(true);
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void ReferenceImageDropFrame::dragLeaveEvent(QDragLeaveEvent* event)
{
    // The state is cleared before the base handler runs.
    set_drop_active(false);
    QFrame::dragLeaveEvent(event);
}

void ReferenceImageDropFrame::dropEvent(QDropEvent* event)
{
    set_drop_active(false);
    // The enabled flag is checked again at drop time. The active state is already cleared above,
    // whether or not the drop is taken.
    const QStringList paths = m_drop_enabled ? reference_image_paths_from_mime(event->mimeData()) : QStringList();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    emit filesDropped(paths);
    event->acceptProposedAction();
}

} // namespace vd
