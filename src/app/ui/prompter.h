// Every message box, question, file dialog and hand-over to the desktop goes
// through a Prompter, so that offscreen tests can answer them and see what
// the member would have been shown.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QUrl;
class QWidget;

namespace vd {

// A message box with a second, informative text and buttons of its own
// names (left to right as the platform orders them).
struct PromptBox {
    enum class Icon { Information, Warning, Question };
    Icon icon = Icon::Information;
    QString title;
    QString text;
    QString informative_text;
    QStringList buttons;
    int default_button = 0; // the accepting button, Enter presses it
    int cancel_button = -1; // Escape and closing the box press it; -1 none
};

class Prompter {
public:
    virtual ~Prompter() = default;

    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // True for "yes".
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // The index of the button pressed; `cancel_button` when the box was
    // closed otherwise.
    virtual int message_box(QWidget* parent, const PromptBox& box) = 0;

    // Empty when the member cancelled.
    virtual QString existing_directory(QWidget* parent, const QString& title, const QString& start) = 0;
    virtual QString open_file_name(QWidget* parent, const QString& title, const QString& start,
                                   const QString& filter) = 0;
    virtual QStringList open_file_names(QWidget* parent, const QString& title, const QString& start,
                                        const QString& filter) = 0;
    virtual QString save_file_name(QWidget* parent, const QString& title, const QString& start,
                                   const QString& filter) = 0;
    // One line of text; nullopt when the member cancelled.
    virtual std::optional<QString> text_input(QWidget* parent, const QString& title, const QString& label) = 0;

    // The system's file browser and web browser; false when that failed.
    virtual bool open_local_folder(const QString& path) = 0;
    virtual bool open_url(const QUrl& url) = 0;
};

// The folder itself when it exists, else its nearest existing parent ("~"
// stands for the home folder); the home folder when no part exists.
QString nearest_existing_folder(const QString& path);

// The real dialogs of the desktop.
class DialogPrompter final : public Prompter {
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    int message_box(QWidget* parent, const PromptBox& box) override;
    QString existing_directory(QWidget* parent, const QString& title, const QString& start) override;
    QString open_file_name(QWidget* parent, const QString& title, const QString& start, const QString& filter) override;
    QStringList open_file_names(QWidget* parent, const QString& title, const QString& start,
                                const QString& filter) override;
    QString save_file_name(QWidget* parent, const QString& title, const QString& start, const QString& filter) override;
    std::optional<QString> text_input(QWidget* parent, const QString& title, const QString& label) override;
    bool open_local_folder(const QString& path) override;
    bool open_url(const QUrl& url) override;
};

} // namespace vd
