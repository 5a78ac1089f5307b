/*
 * Opens the full-size viewers for result media and decides which one a source gets.
 * media_viewer_for picks a viewer from the given type or, when there is none, from the extension,
 * and open_media_url hands off to open_image_dialog or open_video_dialog. A local picture is
 * decoded at once on this thread. A remote one is fetched on a plain thread with its own Fetcher
 * and comes back through a ViewerFetchSignals holder to a handler that first checks, through a
 * QPointer, that the dialog still exists. The image dialog refits on the next event-loop turn
 * after resizes, and the player dialog keeps its slider, time label and button in step with the
 * QMediaPlayer signals.
 */
#include "previews/ui/media_viewers.h"

#include "app/plain_thread.h"
#include "app/ui/prompter.h"
#include "app/ui/showcase_video_view.h"
#include "common/media_types.h"
#include "net/fetcher.h"
#include "previews/preview_jobs.h"
#include "previews/preview_sources.h"
#include "previews/ui/zoomable_image.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoSink>
#include <climits>

namespace vd {

namespace {

// 200 × 1024 × 1024 = 209,715,200 bytes: the byte limit passed with every remote image fetch of
// the viewer.
constexpr qint64 VIEWER_MAX_BYTES = 200LL * 1024 * 1024;

const QString VIEW_IMAGE_FAILED = QStringLiteral("无法查看图片");
const QString INVALID_IMAGE = QStringLiteral("图片文件无效或已不可访问。");

// Carries a viewer fetch's outcome back to the user-interface thread.
class ViewerFetchSignals : public QObject {
    Q_OBJECT
signals:
    // Emitted from the fetching thread. A filled error means the fetch failed; an empty error with
    // a null image means the bytes arrived but did not decode.
    void done(const QImage& image, const QString& error);
};

// Without a prompter the refusal is dropped, and the caller sees only the null dialog.
void warn(const MediaViewerContext& context, const QString& title, const QString& text)
{
    if (context.prompter)
        context.prompter->warning(context.parent, title, text);
}

} // namespace

MediaViewer media_viewer_for(const QString& source, const QString& media_type)
{
    // A source of only whitespace opens nothing.
    if (source.trimmed().isEmpty())
        return MediaViewer::None;
    QString type = media_type;
    if (type.isEmpty()) {
        const QString extension = extract_file_extension({source});
        // The video set is checked first, so an extension in both sets opens the player, and so
        // does one in neither; only an extension in the image set alone gives the image viewer.
        type = RESULT_VIDEO_EXTENSIONS.contains(extension)   ? QStringLiteral("video")
               : RESULT_IMAGE_EXTENSIONS.contains(extension) ? QStringLiteral("image")
                                                             : QStringLiteral("video");
    }
    // Any type but exactly "video" opens the image viewer, e.g. "audio" or "Video".
    return type == QLatin1String("video") ? MediaViewer::Video : MediaViewer::Image;
}

QDialog* open_media_url(const MediaViewerContext& context, const QString& source, const QString& media_type)
{
    switch (media_viewer_for(source, media_type)) {
    case MediaViewer::Image:
        return open_image_dialog(context, source);
    case MediaViewer::Video:
        return open_video_dialog(context, source);
    case MediaViewer::None:
        break;
    }
    // Reached only for MediaViewer::None.
    return nullptr;
}

// --- Image viewer ---------------------------------------------------------------

ImageViewerDialog::ImageViewerDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("查看图片"));
    // Closing deletes the dialog, which is why the remote fetch below reaches it only through a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    resize(1000, 720);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    m_area = new ZoomableImageScrollArea(this);
    m_viewer = new ZoomableImageLabel;
    m_viewer->setText(QStringLiteral("正在加载图片…"));
    m_viewer->adjustSize();
    m_area->set_viewer(m_viewer);
    layout->addWidget(m_area, 1);

    auto* buttons = new QHBoxLayout;
    // Makes a button owned by the dialog and routes its clicks to `slot`, with the dialog as
    // context object. It returns the button so the full-screen one can be kept for relabelling.
    const auto add = [this, buttons](const QString& text, auto slot) {
        auto* button = new QPushButton(text, this);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    add(QStringLiteral("缩小"), [this] { m_viewer->zoom_out(); });
    add(QStringLiteral("放大"), [this] { m_viewer->zoom_in(); });
    // Fits to the viewport, the visible part of the scroll area, not to the whole dialog.
    add(QStringLiteral("适应窗口"), [this] { m_viewer->fit_to_size(m_area->viewport()->size()); });
    add(QStringLiteral("100%"), [this] { m_viewer->actual_size(); });
    m_full_screen = add(QStringLiteral("全屏"), [this] { toggle_full_screen(); });
    buttons->addStretch(1);
    add(QStringLiteral("关闭"), [this] { close(); });
    layout->addLayout(buttons);
}

void ImageViewerDialog::set_image(const QImage& image)
{
    // Unlike schedule_fit, this later fit runs whatever the viewer's mode, so each new image
    // starts fitted to the window.
    m_viewer->set_image(image);
    // The viewport has its size only once the layout ran.
    QTimer::singleShot(0, this, [this] { m_viewer->fit_to_size(m_area->viewport()->size()); });
}

void ImageViewerDialog::toggle_full_screen()
{
    if (isFullScreen()) {
        showNormal();
        m_full_screen->setText(QStringLiteral("全屏"));
    } else {
        showFullScreen();
        m_full_screen->setText(QStringLiteral("退出全屏"));
    }
    // Fits again once events have run; a resize caused by the switch also schedules a fit through
    // resizeEvent.
    schedule_fit();
}

void ImageViewerDialog::schedule_fit()
{
    QTimer::singleShot(0, this, [this] {
        // Only in fit mode, so a viewer out of fit mode keeps its zoom across resizes and
        // full-screen switches.
        if (m_viewer->fit_mode())
            m_viewer->fit_to_size(m_area->viewport()->size());
    });
}

void ImageViewerDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    schedule_fit();
}

QDialog* open_image_dialog(const MediaViewerContext& context, const QString& source)
{
    // A local source is read and decoded here, on the user-interface thread, after expand_home. An
    // unreadable or undecodable file gives a warning and no dialog.
    if (!is_remote_source(source)) {
        const QImage image(expand_home(source));
        if (image.isNull()) {
            warn(context, VIEW_IMAGE_FAILED, INVALID_IMAGE);
            return nullptr;
        }
        auto* dialog = new ImageViewerDialog(context.parent);
        // Shown before the image is set; set_image defers its fit until the layout has sized the
        // viewport anyway.
        dialog->show();
        dialog->set_image(image);
        return dialog;
    }

    // A remote source gets the dialog at once, still showing its loading text, while the bytes are
    // fetched.
    auto* dialog = new ImageViewerDialog(context.parent);
    dialog->show();
    // Shared with the thread's lambda so the signal object outlives this function. It was made on
    // this thread, and with the dialog as context the handler runs on the dialog's thread through
    // a queued call.
    auto holder = std::make_shared<ViewerFetchSignals>();
    QPointer<ImageViewerDialog> guarded(dialog);
    QObject::connect(holder.get(), &ViewerFetchSignals::done, dialog,
                     [guarded, context](const QImage& image, const QString& error) {
                         // The user may have closed, and so deleted, the dialog before the fetch
                         // ends.
                         if (!guarded)
                             return;
                         if (!error.isEmpty() || image.isNull()) {
                             // The loading dialog goes away before the warning appears, and the
                             // warning is parented to context.parent.
                             guarded->close();
                             warn(context, VIEW_IMAGE_FAILED,
                                  error.isEmpty() ? INVALID_IMAGE : QStringLiteral("图片加载失败：%1").arg(error));
                             return;
                         }
                         guarded->set_image(image);
                     });
    // The lambda holds its own copies of the abort flag and the trust policy, so the fetch does
    // not rely on the context outliving this call.
    start_plain_thread(QStringLiteral("image-viewer"), [holder, source, abort = context.abort_flag,
                                                        trust = context.trust] {
        // A fresh Fetcher for each viewed image, made with the context's trust policy.
        net::Fetcher fetcher(trust);
        QByteArray body;
        QString error;
        QImage image;
        if (fetch_preview_bytes(fetcher, source, VIEWER_FETCH_TIMEOUT_MS, VIEWER_MAX_BYTES, abort.get(), &body, &error))
            image = QImage::fromData(body);
        // Emitted on every path, so the dialog either gets the image or closes with a warning.
        emit holder->done(image, error);
    });
    return dialog;
}

// --- Video player -----------------------------------------------------------------

VideoPlayerDialog::VideoPlayerDialog(const QString& source, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("播放视频"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    resize(920, 620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    // Painted on the CPU: no OpenGL stack for a dialog opened now and then.
    auto* surface = new ShowcaseVideoView(this);
    surface->setObjectName(QStringLiteral("ResultVideoPlayer"));
    surface->set_letterboxed(true);
    surface->setMinimumSize(320, 180);
    layout->addWidget(surface, 1);

    auto* time_row = new QHBoxLayout;
    m_time = new QLabel(QStringLiteral("00:00 / 00:00"), this);
    m_time->setMinimumWidth(104);
    m_time->setAlignment(Qt::AlignCenter);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("ResultVideoSlider"));
    // An empty range until durationChanged reports a length.
    m_slider->setRange(0, 0);
    time_row->addWidget(m_time);
    time_row->addWidget(m_slider, 1);
    layout->addLayout(time_row);

    auto* controls = new QHBoxLayout;
    m_play = new QPushButton(QStringLiteral("暂停"), this);
    auto* close_button = new QPushButton(QStringLiteral("关闭"), this);
    controls->addWidget(m_play);
    controls->addStretch(1);
    controls->addWidget(close_button);
    layout->addLayout(controls);
    connect(m_play, &QPushButton::clicked, this, &VideoPlayerDialog::toggle_playback);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);

    m_player = new QMediaPlayer(this);
    // With no default audio device no audio output is set, and the video plays without sound.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        m_player->setAudioOutput(new QAudioOutput(m_player));
    m_player->setVideoOutput(surface->video_sink());
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        m_duration = std::max<qint64>(0, duration);
        // Positions are in milliseconds but the slider holds an int, so lengths past INT_MAX
        // (2,147,483,647 ms, about 24.8 days) are pinned there.
        m_slider->setRange(0, static_cast<int>(std::min<qint64>(m_duration, INT_MAX)));
        // While the user drags, the label keeps showing the dragged value rather than the playing
        // position.
        show_time(m_slider->isSliderDown() ? m_slider->value() : m_player->position());
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        // Leaves the slider alone during a drag, so playback does not pull the handle from under
        // the pointer.
        if (!m_slider->isSliderDown())
            m_slider->setValue(static_cast<int>(std::min<qint64>(position, INT_MAX)));
        show_time(position);
    });
    // The button follows the player, not only its own clicks: at the end of
    // the video the player stops by itself and the button offers "播放".
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        m_play->setText(state == QMediaPlayer::PlayingState ? QStringLiteral("暂停") : QStringLiteral("播放"));
    });
    // Dragging only updates the time label; the seek happens once, on release.
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) { show_time(value); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { m_player->setPosition(m_slider->value()); });

    // A remote source goes to the player as a URL; a local one becomes a file URL after
    // expand_home.
    const QUrl url = is_remote_source(source) ? QUrl(source) : QUrl::fromLocalFile(expand_home(source));
    m_player->setSource(url);
    // Playback starts at once, which is why the button was made with its pause label.
    m_player->play();
}

VideoPlayerDialog::~VideoPlayerDialog()
{
    // Stops playback before the player, a child of the dialog, is destroyed with it.
    m_player->stop();
}

void VideoPlayerDialog::show_time(qint64 position)
{
    // Shows the position against the known length, which stays 0 until durationChanged.
    m_time->setText(format_media_time(position) + QStringLiteral(" / ") + format_media_time(m_duration));
}

void VideoPlayerDialog::toggle_playback()
{
    // Any state but playing, stopped included, calls play.
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    else
        m_player->play();
}

void VideoPlayerDialog::done(int result)
{
    // Accept, reject and close all end in done, so playback stops as soon as the dialog is
    // dismissed rather than when it is deleted.
    m_player->stop();
    QDialog::done(result);
}

QDialog* open_video_dialog(const MediaViewerContext& context, const QString& source)
{
    // A throwaway player made only to ask whether a playback backend is present; without one, no
    // dialog opens.
    if (!QMediaPlayer().isAvailable()) {
        warn(context, QStringLiteral("无法播放视频"), QStringLiteral("当前运行环境缺少桌面端视频播放组件。"));
        return nullptr;
    }
    auto* dialog = new VideoPlayerDialog(source, context.parent);
    dialog->show();
    return dialog;
}

} // namespace vd

#include "media_viewers.moc"
