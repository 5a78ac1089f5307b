// A Workbench for widget tests and benchmarks that build one page or table
// without the window: no service, no background job, and previews recorded
// instead of fetched.
#pragma once

#include "app/ui/workbench.h"
#include "common/json.h"

#include <QLabel>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QWidget>

#include <memory>

namespace vd {

// Answers every query with nothing, false or an empty object. It runs the callbacks given to
// ensure_client and when_worker_free at once, on the caller's thread, so page code under test goes
// on synchronously.
class StubWorkbench : public Workbench {
public:
    QWidget* window_widget() override { return nullptr; }
    QSettings& settings() override { return m_settings; }
    Prompter& prompter() override { return *m_prompter; }
    std::shared_ptr<VerdaluneApiClient> client() const override { return nullptr; }
    void ensure_client(std::function<void(std::shared_ptr<VerdaluneApiClient>)> ready) override
    {
        // The continuation still runs, with a null client, so code after ensure_client is
        // exercised without any service.
        if (ready)
            ready(nullptr);
    }
    std::shared_ptr<VerdaluneApiClient> make_background_client() override { return nullptr; }
    const Json& user_info() const override { return m_empty; }
    const Json& member_card_info() const override { return m_empty; }
    bool member_card_known() const override { return false; }
    bool refresh_user_points(bool) override { return false; }
    bool run_worker(WorkerJob, WorkerCallback) override { return false; }
    bool is_worker_busy() const override { return busy; }
    void when_worker_free(std::function<void()> start) override
    {
        // The callback starts here even when busy is set; busy only changes what is_worker_busy
        // reports.
        if (start)
            start();
    }
    void on_worker_failed(const QString&) override {}
    void set_worker_channel_handler(WorkerChannel, std::function<void(const QString&)>) override {}
    void switch_workspace_page(const QString&) override {}
    void open_recharge_page() override {}
    void close_recharge_page() override {}
    void logout() override {}
    void append_log(const QString&) override {}
    LogView* log_view() override { return nullptr; }
    QString save_batch_download_directory() override { return {}; }

    // Still and video previews go to the same list, so a test cannot tell them apart from the list
    // alone.
    void attach_preview_label(QLabel* label, const QString& source) override { previews.append({label, source}); }
    void attach_video_preview_label(QLabel* label, const QString& source) override
    {
        previews.append({label, source});
    }
    void open_media_url(const QString& source, const QString& media_type) override
    {
        opened.append({source, media_type});
    }

    // Set by a test; a prompter must be given before a page asks for one.
    Prompter* m_prompter = nullptr;
    bool busy = false;
    // Labels are held by QPointer, so a test can see that a recorded label has since been
    // destroyed.
    QList<QPair<QPointer<QLabel>, QString>> previews;
    // One (source, media type) pair per open_media_url call, in call order.
    QList<QPair<QString, QString>> opened;

private:
    QSettings m_settings;
    // One object serves both user_info and member_card_info by reference, so both read as an empty
    // JSON object and never as null.
    Json m_empty = Json::object();
};

} // namespace vd
