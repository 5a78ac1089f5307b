// The tiles of a result cell in the task table: the media card (thumbnail of
// a picture or a video, clickable), the result action button and the inline
// progress panel of a running task. They reach the previews through the
// Workbench, so a page builds them without the window. User-interface thread.
#pragma once

#include <QString>

#include <functional>

class QFrame;
class QPushButton;
class QWidget;

namespace vd {

class Workbench;

// Each time the previews put a picture into a label they raise the label's
// dynamic property of this name (a count), which sends the label a
// QDynamicPropertyChangeEvent even while it is hidden: a widget that shows
// a snapshot of the label can tell that the snapshot is out of date.
inline constexpr char PREVIEW_SHOWN_PROPERTY[] = "previewShown";

struct InlineProgressColours {
    const char* border;
    const char* background;
    const char* track;
    const char* gradient_from;
    const char* gradient_to;
    const char* text;
};

// By progress (clamped to 0..100) and mode ("main" or "video").
InlineProgressColours inline_progress_colours(int progress, const QString& mode);

// A frame "BatchMediaCard" around a 150 x 78 thumbnail "BatchMediaThumb":
// "预览中" then the picture for an image, "▶" then a still frame for a
// video, `empty_text` without a source. With `on_click`, a left press on the
// card calls it when there is a source or `click_without_source` (a retry).
QFrame* batch_media_card(Workbench& workbench, const QString& source, const QString& media_type,
                         const QString& empty_text, std::function<void()> on_click = {},
                         bool click_without_source = false);

// `variant` becomes the property "variant" = "result-{variant}".
QPushButton* batch_result_action_button(const QString& text, const QString& variant);

// A frame "InlineProgressPanel" with the text and a thin bar of `progress`.
QFrame* batch_inline_progress(int progress, const QString& text, const QString& mode);
// Shows another progress in the panel (`container` or the panel inside it)
// without building it anew; false when there is no panel.
bool update_batch_inline_progress(QWidget* container, int progress, const QString& text, const QString& mode);

} // namespace vd
