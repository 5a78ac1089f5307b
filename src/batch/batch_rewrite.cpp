/*
 * Runs the bulk prompt rewrite. batch_rewrite_items picks the chosen tasks that have a prompt, and
 * run_batch_rewrite sends each one through the caller's `polish` callback in turn, reading every
 * answer with read_rewrite_answer. Around each item it emits a JSON progress event through
 * `report`. rewrite_progress_view parses that event text back into a percent and caption, and
 * rewrite_finish_caption summarises the end.
 */
#include "batch/batch_rewrite.h"

#include "common/json_coerce.h"
#include "service/api_error.h"

#include <algorithm>

namespace vd {

namespace {

// The member is converted to text and trimmed, so a whitespace-only value counts as empty in every
// check below.
QString member_text(const Json& object, const char* key)
{
    return json_to_text(json_member(object, key)).trimmed();
}

} // namespace

QList<RewriteItem> batch_rewrite_items(const QList<BatchTask>& tasks, const QList<qint64>& target_ids)
{
    QList<RewriteItem> items;
    for (qint64 id : target_ids) {
        // This is a linear search per id. Ids no task holds are skipped, and a repeated id yields
        // the same item twice.
        const auto task =
            std::find_if(tasks.cbegin(), tasks.cend(), [id](const BatchTask& t) { return t.local_id == id; });
        if (task == tasks.cend())
            continue;
        const QString prompt = task->prompt.trimmed();
        if (!prompt.isEmpty())
            items.append({id, prompt, task->is_image() ? QStringLiteral("image") : QStringLiteral("video")});
    }
    return items;
}

Json rewrite_request_body(const RewriteItem& item)
{
    return Json{{"prompt", to_utf8(item.prompt)},
                {"type", to_utf8(item.type)},
                {"language", "zh"},
                {"channel", 1},
                {"sourcePage", "BatchGenerate"}};
}

RewriteItemResult read_rewrite_answer(qint64 local_id, const Json& answer)
{
    const Json& data_member = json_member(answer, "data");
    // Accepts both an answer wrapped in a "data" object and a bare one.
    const Json& data = data_member.is_object() ? data_member : answer;
    RewriteItemResult result;
    result.local_id = local_id;
    const QString polished = member_text(data, "polishedPrompt");
    const QString status = member_text(data, "status").toLower();
    // The status is lowercased first, so "SUCCESS" passes. A polished prompt with any other
    // status, such as "failed", is still a failure.
    if (!polished.isEmpty() && (status.isEmpty() || status == QLatin1String("success"))) {
        result.success = true;
        result.prompt = polished;
        return result;
    }
    // The error text falls through "error", then "msg", then a fixed message.
    result.error = member_text(data, "error");
    if (result.error.isEmpty())
        result.error = member_text(data, "msg");
    if (result.error.isEmpty())
        result.error = QStringLiteral("改写失败");
    return result;
}

QList<RewriteItemResult> run_batch_rewrite(const QList<RewriteItem>& items,
                                           const std::function<Json(const Json& body)>& polish,
                                           const std::function<void(const QString& event)>& report)
{
    QList<RewriteItemResult> results;
    const int total = static_cast<int>(items.size());
    for (int done = 0; done < total; ++done) {
        const RewriteItem& item = items.at(done);
        // The "running" event carries the count finished before this item. For the second of five
        // items, that is done 1 of 5; the event after it carries 2.
        report(rewrite_event_json(done, total, QStringLiteral("running"), item.local_id));
        RewriteItemResult result;
        // The result starts with success false, so each catch branch leaves a failure. Exceptions
        // not derived from std::exception are not caught and end the whole run.
        try {
            result = read_rewrite_answer(item.local_id, polish(rewrite_request_body(item)));
        } catch (const ApiError& error) {
            result.local_id = item.local_id;
            result.error = error.message();
        } catch (const std::exception&) {
            result.local_id = item.local_id;
            result.error = QStringLiteral("改写失败");
        }
        report(rewrite_event_json(
            done + 1, total, result.success ? QStringLiteral("success") : QStringLiteral("failed"), item.local_id));
        results.append(result);
    }
    return results;
}

QString rewrite_event_json(int done, int total, const QString& status, qint64 local_id)
{
    const Json event{{"done", done}, {"total", total}, {"status", to_utf8(status)}, {"local_id", local_id}};
    // write_json produces the compact text that rewrite_progress_view parses back.
    return from_utf8(write_json(event));
}

std::optional<RewriteProgressView> rewrite_progress_view(const QString& payload, int remembered_total)
{
    const std::optional<Json> parsed = parse_json(to_utf8(payload));
    // Text that is not a JSON object yields nothing, so the panel ignores it.
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const std::optional<qint64> done_value = json_to_whole(json_member(*parsed, "done"));
    if (!done_value)
        return std::nullopt;
    const std::optional<qint64> total_value = json_to_whole(json_member(*parsed, "total"));
    // A missing or non-positive total falls back to `remembered_total`, then to at least 1 so the
    // division below never divides by zero. For example, no total with remembered 0 gives a total
    // of 1.
    const qint64 total = std::max<qint64>(1, total_value && *total_value > 0 ? *total_value : remembered_total);
    // done is clamped into 0..total. For example, done 7 of total 5 shows 5 / 5 at 100 %.
    const qint64 done = std::clamp<qint64>(*done_value, 0, total);
    const QString status = member_text(*parsed, "status");
    const bool running = status == QLatin1String("running");
    qint64 percent = std::clamp<qint64>(done * 100 / total, 0, 100);
    if (running && done < total)
        percent = std::min<qint64>(percent, 99);

    RewriteProgressView view;
    view.percent = static_cast<int>(percent);
    view.total = static_cast<int>(total);
    if (running) {
        view.caption = QStringLiteral("批量改写中 %1% · 已完成 %2 / %3").arg(percent).arg(done).arg(total);
        // The task id is read as text, so a numeric or string local_id both appear in the caption.
        const QString task = member_text(*parsed, "local_id");
        if (!task.isEmpty())
            view.caption += QStringLiteral(" · 正在处理任务 %1").arg(task);
    } else if (status == QLatin1String("failed")) {
        view.caption =
            QStringLiteral("批量改写中 %1% · 已处理 %2 / %3 · 当前任务失败").arg(percent).arg(done).arg(total);
    } else {
        view.caption = QStringLiteral("批量改写中 %1% · 已处理 %2 / %3").arg(percent).arg(done).arg(total);
    }
    return view;
}

QString rewrite_finish_caption(const RewriteSummary& summary)
{
    // Handled counts successes plus failures only. For example, success 3, failed 1, skipped 2 and
    // total 6 shows "4 / 6".
    return QStringLiteral("批量改写完成 · 已处理 %1 / %2 · 成功 %3，跳过 %4，失败 %5")
        .arg(summary.success + summary.failed)
        .arg(summary.total)
        .arg(summary.success)
        .arg(summary.skipped)
        .arg(summary.failed);
}

} // namespace vd
