/*
 * Keys each stage's result by a signature of the parameters that produce it, so a result can be
 * stored and later brought back. batch_result_signature_fields collects the main or image-to-video
 * stage's parameters with catalogue defaults filled in, and batch_result_signature hashes them;
 * caching stores a successful result under the current signature, and restoring looks up the
 * signature after a change and either reinstates that result or resets the stage to pending.
 */
#include "batch/result_snapshots.h"

#include "catalogue/model_catalogue.h"

#include <QCryptographicHash>

namespace vd {
namespace {

// Order and duplicates are kept; blank entries are dropped.
Json clean_url_list(const QStringList& values)
{
    Json list = Json::array();
    for (const QString& value : values) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            list.push_back(to_utf8(trimmed));
    }
    return list;
}

// The main result comes first, then the extra sources; an empty result_url stays in the list here.
QStringList result_and_extras(const BatchTask& task)
{
    QStringList sources{task.result_url};
    sources += task.image_to_video_extra_source_urls;
    return sources;
}

// Any target other than exactly "main" is treated as the image-to-video stage.
bool is_main(const QString& target)
{
    return target == u"main";
}

} // namespace

Json batch_result_signature_fields(const BatchTask& task, const QString& target, const ModelCatalogue& catalogue)
{
    Json fields = Json::object();
    if (is_main(target)) {
        const bool image = task.is_image();
        fields["target"] = "main";
        fields["model_type"] = to_utf8(task.model_type);
        fields["model"] = to_utf8(task.model);
        // Defaults are filled in so an empty field and the model's explicit default give the same
        // signature; for example, an empty aspect ratio hashes the same as the default ratio it
        // stands for.
        fields["aspect_ratio"] =
            to_utf8(task.aspect_ratio.isEmpty() ? catalogue.default_ratio_for_model(task.model_type, task.model)
                                                : task.aspect_ratio);
        // Image tasks hash duration 0 and an empty video resolution, so leftover video fields do
        // not change an image task's signature.
        if (image)
            fields["duration"] = 0;
        else
            fields["duration"] =
                task.duration != 0 ? task.duration : qint64{catalogue.default_duration_for_model(task.model)};
        fields["image_size"] = image ? to_utf8(task.image_size) : std::string();
        fields["video_resolution"] = image ? std::string() : to_utf8(normalize_video_resolution(task.video_resolution));
        fields["prompt"] = to_utf8(task.prompt.trimmed());
        const int limit = catalogue.max_images_for_model(task.model_type, task.model);
        // Only as many references as the model takes are hashed, so images beyond that limit do
        // not change the signature.
        fields["urls"] = clean_url_list(task.urls.mid(0, limit));
        fields["first_frame_url"] = to_utf8(task.first_frame_url.trimmed());
        fields["last_frame_url"] = to_utf8(task.last_frame_url.trimmed());
        return fields;
    }
    const QString video_type = QStringLiteral("video");
    const QString model =
        task.image_to_video_model.isEmpty() ? catalogue.default_model_for_type(video_type) : task.image_to_video_model;
    fields["target"] = "video";
    fields["model"] = to_utf8(model);
    fields["aspect_ratio"] =
        to_utf8(task.image_to_video_aspect_ratio.isEmpty() ? catalogue.default_ratio_for_model(video_type, model)
                                                           : task.image_to_video_aspect_ratio);
    // value_or(0) makes "none" and 0 both mean the model's default duration.
    fields["duration"] = task.image_to_video_duration.value_or(0) != 0
                             ? *task.image_to_video_duration
                             : qint64{catalogue.default_duration_for_model(model)};
    fields["resolution"] = to_utf8(normalize_video_resolution(task.image_to_video_resolution));
    const QString own_prompt = task.image_to_video_prompt.trimmed();
    fields["prompt"] = to_utf8(own_prompt.isEmpty() ? task.prompt.trimmed() : own_prompt);
    // Sources come from video_source_urls, or when that is empty from the main result plus the
    // extras, provided a main result exists.
    QStringList sources = task.video_source_urls;
    if (sources.isEmpty() && !task.result_url.trimmed().isEmpty())
        sources = result_and_extras(task);
    fields["source_urls"] = clean_url_list(sources);
    return fields;
}

QString batch_result_signature(const BatchTask& task, const QString& target, const ModelCatalogue& catalogue)
{
    // Sorted compact output makes the hash independent of key insertion order; the "main:" or
    // "video:" prefix keeps both stages' keys apart in one map.
    const std::string text =
        write_json(batch_result_signature_fields(task, target, catalogue), JsonStyle::SortedCompact);
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                                       QCryptographicHash::Sha1)
                                  .toHex();
    return (is_main(target) ? QStringLiteral("main:") : QStringLiteral("video:")) + QString::fromLatin1(digest);
}

QString batch_result_signature(const BatchTask& task, const QString& target)
{
    return batch_result_signature(task, target, *current_model_catalogue());
}

void cache_task_result_snapshot(BatchTask& task, const QString& target)
{
    // An empty signature means "compute it from the task as it is now".
    cache_task_result_snapshot(task, target, QString());
}

void cache_task_result_snapshot(BatchTask& task, const QString& target, const QString& signature)
{
    ResultSnapshot snapshot;
    if (is_main(target)) {
        // Only a successful stage with a URL is cached; anything else returns without storing.
        if (task.status != u"success" || task.result_url.isEmpty())
            return;
        snapshot.target = QStringLiteral("main");
        snapshot.record_id = task.record_id;
        snapshot.result_url = task.result_url;
        snapshot.result_type = task.result_type.isEmpty() ? task.model_type : task.result_type;
        snapshot.error = task.error;
        // A stored progress of 0 becomes 100, since a cached result is always a finished one.
        snapshot.progress = task.progress != 0 ? task.progress : 100;
    } else {
        if (task.video_status != u"success" || task.video_result_url.isEmpty())
            return;
        snapshot.target = QStringLiteral("video");
        snapshot.record_id = task.video_record_id;
        snapshot.result_url = task.video_result_url;
        snapshot.error = task.video_error;
        snapshot.progress = task.video_progress != 0 ? task.video_progress : 100;
    }
    task.result_snapshots.insert(signature.isEmpty() ? batch_result_signature(task, target) : signature, snapshot);
}

void cache_task_result_snapshots(BatchTask& task)
{
    cache_task_result_snapshot(task, QStringLiteral("main"));
    cache_task_result_snapshot(task, QStringLiteral("video"));
}

bool remove_task_result_snapshot(BatchTask& task, const QString& target)
{
    // Uses the signature of the task's current parameters; true only when an entry was removed.
    return task.result_snapshots.remove(batch_result_signature(task, target));
}

bool restore_task_result_snapshot(BatchTask& task, const QString& target)
{
    if (is_main(target)) {
        const ResultSnapshot* snapshot = task.result_snapshots.find(batch_result_signature(task, target));
        // A snapshot without a URL counts as a miss.
        if (snapshot && !snapshot->result_url.isEmpty()) {
            task.status = QStringLiteral("success");
            task.record_id = snapshot->record_id;
            task.result_url = snapshot->result_url;
            task.result_type = snapshot->result_type.isEmpty() ? task.model_type : snapshot->result_type;
            task.progress = snapshot->progress != 0 ? snapshot->progress : 100;
            task.error = snapshot->error;
            // An image task's video sources are rebuilt from the restored result plus the extras;
            // any other task gets none.
            task.video_source_urls = task.is_image() ? result_and_extras(task) : QStringList();
            return true;
        }
        // A miss resets the main stage to pending and clears its result and its video sources.
        task.record_id.reset();
        task.result_url.clear();
        task.result_type.clear();
        task.error.clear();
        task.status = QStringLiteral("pending");
        task.progress = 0;
        task.video_source_urls.clear();
        return false;
    }
    // Only image tasks have their image-to-video stage restored; for every other task the stage is
    // reset to pending.
    if (task.is_image()) {
        const ResultSnapshot* snapshot = task.result_snapshots.find(batch_result_signature(task, target));
        if (snapshot && !snapshot->result_url.isEmpty()) {
            task.video_status = QStringLiteral("success");
            task.video_record_id = snapshot->record_id;
            task.video_result_url = snapshot->result_url;
            task.video_error = snapshot->error;
            task.video_progress = snapshot->progress != 0 ? snapshot->progress : 100;
            return true;
        }
    }
    task.video_status = QStringLiteral("pending");
    task.video_record_id.reset();
    task.video_result_url.clear();
    task.video_error.clear();
    task.video_progress = 0;
    return false;
}

void restore_task_result_snapshots(BatchTask& task)
{
    // Main goes first because the video signature can depend on result_url and video_source_urls,
    // which the main restore sets or clears.
    restore_task_result_snapshot(task, QStringLiteral("main"));
    restore_task_result_snapshot(task, QStringLiteral("video"));
}

} // namespace vd
