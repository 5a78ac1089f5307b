// A workspace page that records the lifecycle hooks the window calls on it,
// as "name:hook" lines in one journal shared by all pages of a window.
#pragma once

#include "app/ui/workbench.h"
#include "app/user_points.h"

#include <QStringList>
#include <QWidget>

namespace vd::test {

class RecordingPage : public QWidget, public WorkbenchPage {
    Q_OBJECT
public:
    RecordingPage(QString name, QStringList& journal, QWidget* parent)
        : QWidget(parent), m_name(std::move(name)), m_journal(journal)
    {}

    void on_login(const std::shared_ptr<VerdaluneApiClient>& client) override
    {
        record(client ? QStringLiteral("on_login") : QStringLiteral("on_login(null)"));
    }
    void on_logout() override { record(QStringLiteral("on_logout")); }
    void on_activated() override { record(QStringLiteral("on_activated")); }
    void on_deactivated() override { record(QStringLiteral("on_deactivated")); }
    void shutdown() override { record(QStringLiteral("shutdown")); }
    void update_balance(const UserPoints& points) override
    {
        balance_total = format_user_points(points.total);
        record(QStringLiteral("update_balance"));
    }
    void update_member_card(const Json&) override { record(QStringLiteral("update_member_card")); }
    void on_worker_failed() override { record(QStringLiteral("on_worker_failed")); }

    QString balance_total;

signals:
    void backRequested();

private:
    void record(const QString& hook) { m_journal.append(m_name + QLatin1Char(':') + hook); }

    QString m_name;
    QStringList& m_journal;
};

// Page builders that make recording pages for all four replaceable pages.
inline WorkspacePageFactories recording_pages(QStringList& journal)
{
    auto make = [&journal](const char* name) {
        return [&journal, name](Workbench&, QWidget* parent) -> QWidget* {
            return new RecordingPage(QLatin1String(name), journal, parent);
        };
    };
    return {make("batch"), make("creation"), make("download"), make("recharge")};
}

} // namespace vd::test
