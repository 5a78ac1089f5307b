// A window logged in to the local stand-in service with the batch page on
// its own task file, log and download folder, for the batch page's tests:
// waiting for the job slot to be free, holding it busy, and what the
// member was shown and logged.
#pragma once

#include "app/ui/main_window.h"
#include "app/ui/settings_page.h"
#include "batch/ui/batch_page.h"
#include "tests/app_ui/demo_login.h"
#include "tests/app_ui/recording_prompter.h"
#include "tests/support/sandbox_fixture.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace vd::test {

struct BatchWindow {
    SandboxFixture fixture;
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    QTemporaryDir dir;
    QTemporaryDir out; // the batch download folder
    std::unique_ptr<MainWindow> window;
    BatchPage* page = nullptr;
    bool logged_in = false;
    std::atomic<bool> release{false};

    explicit BatchWindow(sandbox::SandboxOptions options = {}) : fixture(options)
    {
        MainWindowOptions window_options;
        window_options.prompter = prompter;
        window_options.login_video_path = QString();
        window_options.pages.batch = [this](Workbench& workbench, QWidget* parent) {
            page = new BatchPage(
                workbench, parent,
                {dir.filePath(QStringLiteral("batch-tasks.json")), dir.filePath(QStringLiteral("batch-generate.log"))});
            return page;
        };
        window_options.api_base_url = fixture.server().api_base_url();
        window_options.client_options.tls_ca_file = fixture.server().ca_file();
        window_options.client_options.credential_store = fixture.store();
        window = std::make_unique<MainWindow>(window_options);
        window->settings_page()->path_input()->setText(out.path());
        type_demo_password_login(*window);
        logged_in =
            QTest::qWaitFor([this] { return window->is_workspace_shown() && !window->is_worker_busy(); }, 10000);
    }
    ~BatchWindow() { release = true; }

    // Every job (and a follow-up job it queued) has ended.
    bool idle()
    {
        for (int round = 0; round < 3; ++round) {
            if (!QTest::qWaitFor([this] { return !window->is_worker_busy(); }, 30000))
                return false;
            QTest::qWait(60);
        }
        return !window->is_worker_busy();
    }

    // Holds the job slot until `release` is raised.
    void occupy_job_slot()
    {
        release = false;
        window->run_worker(
            [this](const WorkerContext&) -> std::any {
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return {};
            },
            [](std::any&) {});
    }

    QString last_box() const { return prompter->lines().value(prompter->lines().size() - 1); }

    QString batch_log() const
    {
        QFile file(dir.filePath(QStringLiteral("batch-generate.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace vd::test
