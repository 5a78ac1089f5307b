/*
 * Routes background-job texts to window channels by prefix. One table serves both directions:
 * route_worker_message finds and strips the prefix, and worker_channel_prefix gives the prefix
 * back for a channel.
 */
#include "app/worker_messages.h"

#include <array>
#include <utility>

namespace vd {

namespace {

constexpr std::array<std::pair<WorkerChannel, const char*>, 5> ROUTES{{
    {WorkerChannel::BatchLog, BATCH_LOG_PREFIX},
    {WorkerChannel::BatchRewriteEvent, BATCH_REWRITE_EVENT_PREFIX},
    {WorkerChannel::BatchDownloadEvent, BATCH_DOWNLOAD_EVENT_PREFIX},
    {WorkerChannel::UpdateEvent, UPDATE_EVENT_PREFIX},
    {WorkerChannel::DownloadEvent, DOWNLOAD_EVENT_PREFIX},
}};

} // namespace

RoutedWorkerMessage route_worker_message(const QString& text)
{
    // The first matching prefix in table order wins; with no match, the whole text stays a Log
    // line.
    for (const auto& [channel, prefix] : ROUTES) {
        const QLatin1String marker(prefix);
        if (text.startsWith(marker))
            return {channel, text.mid(marker.size())};
    }
    return {WorkerChannel::Log, text};
}

QString worker_channel_prefix(WorkerChannel channel)
{
    for (const auto& [known, prefix] : ROUTES) {
        if (known == channel)
            return QLatin1String(prefix);
    }
    return {};
}

} // namespace vd
