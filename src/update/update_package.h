// Downloading and staging an update package: the installation job. The
// package streams to "download/update.zip" in chunks of 256 KiB, hashed in
// the same pass; it is opened as an archive only when its digest matches,
// extracted only when every entry name passes (update_extract.h), and the
// program folder inside it is staged in "prepared" for the update script.
//
// Runs on the window's job thread; progress goes out as "__update_event__:"
// messages through `report`.
#pragma once

#include "update/update_manifest.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vd {

namespace net {
class TrustPolicy;
}

// What the window needs to start the update script.
struct UpdateInstallation {
    QString source_dir; // the staged "prepared" folder
    QString target_dir; // the running program's folder
    QString exe_name;   // the running program's file name
    QString version;    // the release being installed
};

struct UpdateJobInputs {
    QString work_dir;   // the "updates" folder
    QString target_dir; // the running program's folder
    QString exe_name;
    // nullptr: the configured trust policy.
    std::shared_ptr<const net::TrustPolicy> trust;
    const std::atomic<bool>* abort_flag = nullptr;
    int data_timeout_ms = 60000; // the longest wait for data, not for the transfer
};

using UpdateReport = std::function<void(const QString& text)>;

// The work folders below the "updates" folder.
QString update_download_dir(const QString& work_dir);
QString update_extract_dir(const QString& work_dir);
QString update_prepared_dir(const QString& work_dir);

// "__update_event__:" followed by {"percent": 0..100, "text": ...}.
QString update_event_text(int percent, const QString& text);
void emit_update_event(const UpdateReport& report, int percent, const QString& text);

struct UpdateProgressEvent {
    int percent = 0; // clamped to 0..100; 0 when missing
    QString text;
};
// The payload of an update event (after the prefix); nullopt when it is
// not a JSON object.
std::optional<UpdateProgressEvent> parse_update_event(const QString& payload);

// The download's share of the progress bar, 20 to 60. With a known size it
// follows the bytes; without one it creeps up by one per chunk.
class UpdateDownloadProgress {
public:
    explicit UpdateDownloadProgress(qint64 expected_size) : m_size(expected_size) {}
    // After a chunk, `downloaded` bytes in all: the percent to report when it
    // rose above the last one reported.
    std::optional<int> after_chunk(qint64 downloaded);
    // "{downloaded} / {size}" in readable units, or the downloaded amount.
    QString size_text(qint64 downloaded) const;

private:
    qint64 m_size = 0;
    int m_last = 20;
};

// Downloads, verifies, extracts and stages the package of `manifest`.
// Throws UpdateError with the member's message.
UpdateInstallation download_update_package(const UpdateManifest& manifest, const UpdateJobInputs& inputs,
                                           const UpdateReport& report);

} // namespace vd
