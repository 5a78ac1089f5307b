// One batch-generation task: a main stage (an image or a video from a
// prompt) and, for image tasks, an image-to-video stage; plus the results
// cached under the parameters that produced them.
//
// BatchTask is a plain value made of implicitly shared Qt types, so copying
// a task (or a QList of them) is cheap and a copy handed to another thread
// never sees later edits. The fields, in this order, are the task file's keys.
#pragma once

#include "common/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vd {

class ModelCatalogue;

inline constexpr char STATUS_PENDING[] = "pending";
inline constexpr char STATUS_WAITING[] = "waiting";
inline constexpr char STATUS_SUBMITTING[] = "submitting";
inline constexpr char STATUS_RUNNING[] = "running";
inline constexpr char STATUS_SUCCESS[] = "success";
inline constexpr char STATUS_FAILED[] = "failed";

// Status code → shown text, in the page's order.
extern const QList<std::pair<QString, QString>> STATUS_LABELS;
QString status_label(const QString& status);

// "running", "waiting" and "submitting": a stage the service is working on.
bool is_active_status(const QString& status);

inline constexpr char TARGET_MAIN[] = "main";
inline constexpr char TARGET_VIDEO[] = "video";

// A successful result kept under the signature of its parameters.
struct ResultSnapshot {
    QString target;
    QString status = QStringLiteral("success");
    std::optional<qint64> record_id;
    QString result_url;
    QString result_type; // main snapshots only
    QString error;
    int progress = 100;

    bool operator==(const ResultSnapshot&) const = default;
};

// Signature → snapshot, in insertion order (the order the file keeps). A task
// holds a handful, so a list with linear lookup is the right shape.
class ResultSnapshots {
public:
    const ResultSnapshot* find(const QString& signature) const;
    // Replaces a snapshot under the same signature in place.
    void insert(const QString& signature, const ResultSnapshot& snapshot);
    bool remove(const QString& signature);
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    const QList<std::pair<QString, ResultSnapshot>>& entries() const { return m_entries; }

    bool operator==(const ResultSnapshots&) const = default;

private:
    QList<std::pair<QString, ResultSnapshot>> m_entries;
};

struct BatchTask {
    qint64 local_id = 0;
    QString model_type;
    QString model;
    QString aspect_ratio;
    QString prompt;
    bool selected = false;
    qint64 duration = 10;
    QString image_size;
    QString video_resolution;
    bool generate_audio = true;
    QString audio_url;
    QString status = QStringLiteral("pending");
    std::optional<qint64> record_id;
    QString result_url;
    QString result_type;
    QString error;
    int progress = 0;
    QStringList urls;
    QStringList video_urls;
    QString first_frame_url;
    QString last_frame_url;
    QString video_status = QStringLiteral("pending");
    std::optional<qint64> video_record_id;
    QString video_result_url;
    QString video_error;
    int video_progress = 0;
    QString image_to_video_prompt;
    QString image_to_video_model;
    QString image_to_video_aspect_ratio;
    std::optional<qint64> image_to_video_duration;
    QString image_to_video_resolution;
    QStringList image_to_video_extra_source_urls;
    QStringList video_source_urls;
    bool excel_imported = false;
    bool excel_image_to_video_ready = false;
    QList<qint64> old_record_ids;
    ResultSnapshots result_snapshots;

    BatchTask() = default;
    BatchTask(qint64 id, QString type, QString model_value, QString ratio, const QString& prompt_text);

    bool is_image() const;
    bool operator==(const BatchTask&) const = default;
};

// The task as its file object: every field under its own name, in order.
Json batch_task_to_json(const BatchTask& task);

// One object of the task file → a task; nullopt when unusable (not an object,
// a required field missing, a conversion failing, local_id ≤ 0). `problem`
// receives the reason for the application log.
// Defaults come from `catalogue` (the current one in the short form).
std::optional<BatchTask> batch_task_from_dict(const Json& data, QString* problem = nullptr);
std::optional<BatchTask> batch_task_from_dict(const Json& data, const ModelCatalogue& catalogue, QString* problem);

} // namespace vd
