// A Prompter that shows nothing: it records every box and answers dialogs
// with prepared values, so window tests run offscreen without blocking.
#pragma once

#include "app/ui/prompter.h"

#include <QList>
#include <QUrl>

namespace vd::test {

class RecordingPrompter final : public Prompter {
public:
    struct Box {
        QString kind; // "warning", "information", "question", "box"
        QString title;
        QString text;
        QString informative_text; // boxes with named buttons
        QStringList buttons;
        int default_button = -1;
    };

    QList<Box> boxes;
    bool question_answer = true;
    // The button pressed in boxes with named buttons; -1: closed.
    int box_answer = 0;
    QList<QUrl> opened_urls;
    bool open_url_result = true;
    QString directory_answer;
    QString open_file_answer;      // open_file_name
    QStringList file_names_answer; // open_file_names
    QString save_file_answer;      // save_file_name
    QStringList file_dialog_titles;
    QStringList file_dialog_filters; // open_file_name's
    // The answer of text_input (nullopt: cancelled), and "title|label" of each one asked.
    std::optional<QString> text_answer;
    QStringList text_inputs;
    QStringList opened_folders;
    bool open_folder_result = true;
    QString save_file_start;  // the last save_file_name's proposed path

    void warning(QWidget*, const QString& title, const QString& text) override
    {
        boxes.append({QStringLiteral("warning"), title, text, {}, {}, -1});
    }
    void information(QWidget*, const QString& title, const QString& text) override
    {
        boxes.append({QStringLiteral("information"), title, text, {}, {}, -1});
    }
    bool question(QWidget*, const QString& title, const QString& text) override
    {
        boxes.append({QStringLiteral("question"), title, text, {}, {}, -1});
        return question_answer;
    }
    int message_box(QWidget*, const PromptBox& box) override
    {
        boxes.append({QStringLiteral("box"), box.title, box.text, box.informative_text, box.buttons,
                      box.default_button});
        return box_answer < 0 ? box.cancel_button : box_answer;
    }
    QString existing_directory(QWidget*, const QString&, const QString&) override { return directory_answer; }
    QString open_file_name(QWidget*, const QString& title, const QString&, const QString& filter) override
    {
        file_dialog_titles.append(title);
        file_dialog_filters.append(filter);
        return open_file_answer;
    }
    QStringList open_file_names(QWidget*, const QString& title, const QString&, const QString&) override
    {
        file_dialog_titles.append(title);
        return file_names_answer;
    }
    QString save_file_name(QWidget*, const QString& title, const QString& start, const QString&) override
    {
        file_dialog_titles.append(title);
        save_file_start = start;
        return save_file_answer;
    }
    std::optional<QString> text_input(QWidget*, const QString& title, const QString& label) override
    {
        text_inputs.append(title + QLatin1Char('|') + label);
        return text_answer;
    }
    bool open_local_folder(const QString& path) override
    {
        opened_folders.append(path);
        return open_folder_result;
    }
    bool open_url(const QUrl& url) override
    {
        opened_urls.append(url);
        return open_url_result;
    }

    // "kind|title|text" of every box, for compact comparisons.
    QStringList lines() const
    {
        QStringList out;
        for (const Box& box : boxes)
            out << box.kind + QLatin1Char('|') + box.title + QLatin1Char('|') + box.text;
        return out;
    }
};

} // namespace vd::test
