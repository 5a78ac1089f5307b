// A prompter for benchmarks: every box is answered with its cancel button
// and every file or text dialog with nothing, so a run never waits on a
// window. Warnings can be echoed to stderr, where a run that went wrong
// says why.
#pragma once

#include "app/ui/prompter.h"

#include <QUrl>

#include <cstdio>

namespace vd::bench {

class SilentPrompter final : public Prompter {
public:
    explicit SilentPrompter(bool echo_warnings = false) : m_echo_warnings(echo_warnings) {}

    void warning(QWidget*, const QString& title, const QString& text) override
    {
        if (m_echo_warnings)
            std::fprintf(stderr, "warning: %s: %s\n", qPrintable(title), qPrintable(text));
    }
    void information(QWidget*, const QString&, const QString&) override {}
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    int message_box(QWidget*, const PromptBox& box) override { return box.cancel_button; }
    QString existing_directory(QWidget*, const QString&, const QString&) override { return {}; }
    QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QStringList open_file_names(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> text_input(QWidget*, const QString&, const QString&) override { return std::nullopt; }
    bool open_local_folder(const QString&) override { return false; }
    bool open_url(const QUrl&) override { return false; }

private:
    bool m_echo_warnings;
};

} // namespace vd::bench
