// The full-size viewers of result media: the image viewer (zoom, pan, full
// screen) and the video player, and the routing between them. Both dialogs
// are modal without a nested event loop and delete themselves on close. A
// remote picture is fetched on a plain thread while the viewer shows that it
// is loading, so the window never waits for the network. User-interface
// thread.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;

namespace vd {

class Prompter;
class ZoomableImageLabel;
class ZoomableImageScrollArea;

namespace net {
class TrustPolicy;
}

struct MediaViewerContext {
    QWidget* parent = nullptr;
    Prompter* prompter = nullptr;
    std::shared_ptr<std::atomic<bool>> abort_flag;
    std::shared_ptr<const net::TrustPolicy> trust; // null: the configured one
};

enum class MediaViewer { None, Image, Video };

// Which viewer `source` opens in: none for an empty source, the player for
// "video", the image viewer for any other type; an empty type is decided by
// the source's extension with no fallback (unknown: the player).
MediaViewer media_viewer_for(const QString& source, const QString& media_type);

// Opens the viewer media_viewer_for chooses; the dialog, or null when none
// opened (a refusal is shown through the prompter).
QDialog* open_media_url(const MediaViewerContext& context, const QString& source, const QString& media_type);
QDialog* open_image_dialog(const MediaViewerContext& context, const QString& source);
QDialog* open_video_dialog(const MediaViewerContext& context, const QString& source);

class ImageViewerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImageViewerDialog(QWidget* parent = nullptr);

    // Leaves the loading state.
    void set_image(const QImage& image);
    void toggle_full_screen();

    ZoomableImageLabel* viewer() const { return m_viewer; }
    ZoomableImageScrollArea* area() const { return m_area; }
    QPushButton* full_screen_button() const { return m_full_screen; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // On the next turn of the event loop, when the viewer is in fit mode.
    void schedule_fit();

    ZoomableImageScrollArea* m_area = nullptr;
    ZoomableImageLabel* m_viewer = nullptr;
    QPushButton* m_full_screen = nullptr;
};

class VideoPlayerDialog : public QDialog {
    Q_OBJECT
public:
    explicit VideoPlayerDialog(const QString& source, QWidget* parent = nullptr);
    ~VideoPlayerDialog() override;

    QMediaPlayer* player() const { return m_player; }
    QSlider* slider() const { return m_slider; }
    QLabel* time_label() const { return m_time; }
    QPushButton* play_button() const { return m_play; }

    void toggle_playback();

protected:
    void done(int result) override;

private:
    void show_time(qint64 position);

    QMediaPlayer* m_player = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_time = nullptr;
    QPushButton* m_play = nullptr;
    qint64 m_duration = 0;
};

} // namespace vd
