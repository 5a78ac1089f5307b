// The background job's message channel: a job reports progress as texts, and
// a text's prefix says which part of the window it is for. Texts without a
// known prefix are plain log lines.
#pragma once

#include <QString>

namespace vd {

inline constexpr char BATCH_LOG_PREFIX[] = "__batch_log__:";
inline constexpr char BATCH_REWRITE_EVENT_PREFIX[] = "__batch_rewrite_event__:";
inline constexpr char BATCH_DOWNLOAD_EVENT_PREFIX[] = "__batch_download_event__:";
inline constexpr char UPDATE_EVENT_PREFIX[] = "__update_event__:";
inline constexpr char DOWNLOAD_EVENT_PREFIX[] = "__download_event__:";

enum class WorkerChannel { BatchLog, BatchRewriteEvent, BatchDownloadEvent, UpdateEvent, DownloadEvent, Log };

struct RoutedWorkerMessage {
    WorkerChannel channel = WorkerChannel::Log;
    QString payload; // the text after the prefix's ":"; the whole text for Log
};

RoutedWorkerMessage route_worker_message(const QString& text);

// The prefix of a channel ("" for Log).
QString worker_channel_prefix(WorkerChannel channel);

} // namespace vd
