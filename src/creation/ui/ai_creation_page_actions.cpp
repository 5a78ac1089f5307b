// The member's actions on the creation page: mentions, the prompt rewrite,
// submission, references, frames, audio and video, the tile actions and
// their menu, the asset library's selection and thumbnail binding. Local
// checks stop an action before any request; everything sent goes through
// the page's runner.
#include "app/config.h"
#include "app/ui/prompter.h"
#include "app/user_points.h"
#include "creation/creation_media.h"
#include "creation/creation_page_jobs.h"
#include "creation/creation_tasks.h"
#include "creation/creation_values.h"
#include "creation/jimeng_assets.h"
#include "creation/ui/ai_creation_page.h"
#include "creation/ui/choice_group.h"
#include "creation/ui/creation_card_menu.h"
#include "creation/ui/creation_composer.h"
#include "creation/ui/creation_config_panel.h"
#include "creation/ui/creation_jimeng.h"
#include "creation/ui/creation_page_runner.h"
#include "net/trust_policy.h"
#include "service/api_client.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace vd::creation {
namespace {

// Name filters for the file dialogs. They offer only these extensions. References, audio and video
// are still checked afterwards by the media validators; frames are not.
const QString IMAGE_FILTER = QStringLiteral("图片 (*.jpg *.jpeg *.png *.webp)");
const QString AUDIO_FILTER = QStringLiteral("音频 (*.mp3 *.wav *.m4a *.aac *.flac *.ogg)");
const QString VIDEO_FILTER = QStringLiteral("视频 (*.mp4 *.mov *.webm *.mkv *.avi *.m4v)");
// Shared by submit and retry_card, so a refused submission and a refused retry look the same.
const QString FAILURES_TITLE = QStringLiteral("部分任务提交失败");

// Counts Unicode code points rather than UTF-16 units, so a character outside the basic plane
// counts once. For example, "a😀" counts 2 here, though its QString size is 3. The prompt rewrite's
// 2-character minimum relies on this.
int character_count(const QString& text)
{
    return static_cast<int>(text.toUcs4().size());
}

// The record's id as the service gave it (a number or text).
Json record_id_value(const CreationCard& card)
{
    // A card without a record has no id, and the null Json goes back to the caller.
    if (!card.record)
        return Json();
    // Looks up the raw record under the three spellings. When that yields null, it falls back to
    // the parsed id as UTF-8 text. The service therefore gets a number back when it sent one.
    const Json& id = first(card.record->raw, {"id", "recordId", "record_id"});
    return id.is_null() ? Json(to_utf8(card.record->id)) : id;
}

} // namespace

// --- Prompt ---------------------------------------------------------------------

void AiCreationPage::on_prompt_changed(const QString& text)
{
    // Every prompt edit saves the draft. A text ending in '@' opens the mention menu only while at
    // least one reference is held; this also happens when the '@' was pasted.
    save_settings();
    if (text.endsWith(u'@') && !m_references.empty())
        show_mention_menu();
}

QMenu* AiCreationPage::mention_menu() const
{
    return m_mention_menu;
}

JimengLibraryDialog* AiCreationPage::jimeng_dialog() const
{
    return m_jimeng_dialog;
}

// Any older menu is closed and scheduled for deletion first, so mention menus never stack.
void AiCreationPage::show_mention_menu()
{
    if (m_mention_menu) {
        m_mention_menu->close();
        m_mention_menu->deleteLater();
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("CreationMentionMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // One action per reference, labelled by mention_name. Each lambda keeps its own copy of the
    // name, so later reference changes do not alter what an open menu inserts.
    for (const Json& item : m_references) {
        const QString name = mention_name(item);
        connect(menu->addAction(name), &QAction::triggered, this, [this, name] { insert_mention(name); });
    }
    // The QPointer clears itself once the menu deletes itself on close. After that, mention_menu()
    // returns null.
    m_mention_menu = menu;
    QPlainTextEdit* prompt = m_composer->prompt();
    // popup does not block. The menu appears at the prompt's lower-left corner, in global
    // coordinates.
    menu->popup(prompt->mapToGlobal(prompt->rect().bottomLeft()));
}

void AiCreationPage::insert_mention(const QString& name)
{
    QPlainTextEdit* prompt = m_composer->prompt();
    // Qualified so that it calls the free helper rather than this member. The whole text is
    // replaced, which is why the cursor is then sent to the end.
    prompt->setPlainText(vd::creation::insert_mention(prompt->toPlainText(), name));
    prompt->moveCursor(QTextCursor::End);
    prompt->setFocus();
}

void AiCreationPage::polish_prompt(const QString& language)
{
    Prompter& prompter = m_owner.prompter();
    // Trimmed before counting, so leading and trailing whitespace does not satisfy the minimum.
    // For example, "  a " counts 1 and is refused.
    const QString prompt = m_composer->prompt()->toPlainText().trimmed();
    if (character_count(prompt) < 2) {
        prompter.information(m_owner.window_widget(), QStringLiteral("提示词改写"),
                             QStringLiteral("请先输入提示词（至少 2 个字符）"));
        return;
    }
    // points.total is optional. When the total is unknown, the local check is skipped and the
    // service decides. A known total of 1 is refused; 2 is allowed.
    const UserPoints points = resolve_user_points(m_owner.user_info(), m_owner.member_card_info());
    if (points.total && *points.total < 2) {
        prompter.warning(m_owner.window_widget(), QStringLiteral("提示词改写"),
                         QStringLiteral("提示词改写需要 2 积分，当前积分 %1").arg(general_number(*points.total)));
        return;
    }
    // The local checks come first, so their messages appear even without a client.
    if (!m_client)
        return;
    Json payload = Json::object();
    payload["prompt"] = to_utf8(prompt);
    payload["type"] = to_utf8(m_config->mode());
    payload["language"] = to_utf8(language);
    payload["channel"] = CHANNEL;
    payload["sourcePage"] = SOURCE_PAGE;
    // The busy state is set before the job starts. The callback ends it, and a new epoch also ends
    // it when the answer is voided.
    m_composer->set_busy(true, QStringLiteral("改写中…"));
    run_job(
        QStringLiteral("polish"),
        [client = m_client, payload]() -> std::any { return client->polish_prompt(payload); },
        [this](std::any& result) {
            // end_busy runs first, so the failure path also frees the composer.
            end_busy();
            const Json& answer = std::any_cast<const Json&>(result);
            const QString rewritten = polished_prompt(answer);
            // An empty rewrite counts as failure. The prompt is left untouched, and the service's
            // reason is shown.
            if (rewritten.isEmpty()) {
                m_owner.prompter().warning(m_owner.window_widget(), QStringLiteral("提示词改写"),
                                           polish_failure_text(answer));
                return;
            }
            m_composer->prompt()->setPlainText(rewritten);
            // Points are refreshed only after a successful rewrite, since only then were they
            // spent.
            m_owner.refresh_user_points(true);
        });
}

// --- Submission -----------------------------------------------------------------

void AiCreationPage::store_snapshots(const Json& ids, const Json& tasks, const QString& mode)
{
    // Pairs ids and tasks by position and ignores the tail of the longer list. For example, with 3
    // tasks and 2 ids, ids[0] gets tasks[0] and ids[1] gets tasks[1]; the third task gets no
    // snapshot.
    const size_t paired = std::min(ids.size(), tasks.size());
    for (size_t index = 0; index < paired; ++index)
        m_snapshots.set(text(ids[index]), Json{{"task", tasks[index]}, {"mode", to_utf8(mode)}});
}

void AiCreationPage::submit()
{
    Prompter& prompter = m_owner.prompter();
    // The draft is read once. Validation, the point estimate and the built tasks all use this same
    // snapshot of the controls.
    const Json draft = current_draft();
    const CreationModel* model = m_config->current_model();
    const QStringList problems = validate_draft(draft, model);
    // A missing model also stops submission, even when validate_draft returned no problem.
    if (!problems.isEmpty() || !model) {
        prompter.warning(m_owner.window_widget(), QStringLiteral("无法提交"), problems.join(u'\n'));
        return;
    }
    const double expected = total_points(*model, draft);
    const UserPoints points = resolve_user_points(m_owner.user_info(), m_owner.member_card_info());
    // Compared only when the total is known. For example, an estimate of 8 against a total of 5 is
    // refused.
    if (points.total && *points.total < expected) {
        prompter.warning(m_owner.window_widget(), QStringLiteral("积分不足"),
                         QStringLiteral("本次预计需要 %1 积分，当前积分 %2")
                             .arg(general_number(expected), general_number(*points.total)));
        return;
    }
    if (!m_client)
        return;
    // Tasks and mode are taken now and captured by the callback. Snapshots then record exactly
    // what was sent, even if the controls change while the request runs.
    const Json tasks = build_batch_tasks(draft, *model);
    const QString mode = m_config->mode();
    m_composer->set_busy(true, QString::fromUtf16(COMPOSER_BUSY_TEXT));
    run_job(
        QStringLiteral("submit"), [client = m_client, tasks]() -> std::any { return client->batch_generate(tasks); },
        [this, tasks, mode](std::any& result) {
            end_busy();
            const BatchResult answer = normalise_batch_response(std::any_cast<const Json&>(result));
            store_snapshots(answer.successful_record_ids, tasks, mode);
            save_settings();
            // Failures are reported even when other tasks in the batch succeeded.
            if (!answer.failures.isEmpty())
                m_owner.prompter().warning(m_owner.window_widget(), FAILURES_TITLE, answer.failures.join(u'\n'));
            // When nothing succeeded, the prompt is kept so the member can submit again. Otherwise
            // it is cleared, points are refreshed and the history reloads to show the new records.
            if (answer.successful_record_ids.empty())
                return;
            m_composer->prompt()->clear();
            m_owner.refresh_user_points(true);
            load_initial_history();
        });
}

// --- References -----------------------------------------------------------------

void AiCreationPage::choose_references()
{
    const QStringList paths =
        m_owner.prompter().open_file_names(m_owner.window_widget(), QStringLiteral("选择参考图"), {}, IMAGE_FILTER);
    if (!paths.isEmpty())
        add_reference_files(paths);
}

void AiCreationPage::add_reference_files(const QStringList& paths)
{
    Prompter& prompter = m_owner.prompter();
    QStringList valid;
    QStringList failures;
    QSet<QString> seen;
    for (const QString& path : paths) {
        // Blank paths are skipped silently. Paths that fail validation are collected with their
        // file name and the validator's message.
        if (path.trimmed().isEmpty())
            continue;
        QString checked;
        try {
            checked = validate_image_path(path);
        } catch (const MediaValidationError& error) {
            failures << QStringLiteral("%1：%2").arg(QFileInfo(path).fileName(), error.message());
            continue;
        }
        // Duplicates are detected on the path validate_image_path returned, not on the raw input.
        // Two spellings of one file that validate to the same path are added once.
        if (seen.contains(checked))
            continue;
        seen.insert(checked);
        valid << checked;
    }
    if (!failures.isEmpty())
        prompter.warning(m_owner.window_widget(), QStringLiteral("部分文件未添加"), failures.mid(0, 5).join(u'\n'));
    if (valid.isEmpty())
        return;
    const int limit = reference_limit();
    // Never below zero, even when more references are held than the limit allows.
    const int available = std::max(0, limit - static_cast<int>(m_references.size()));
    if (available == 0) {
        prompter.information(m_owner.window_widget(), QStringLiteral("参考图"),
                             QStringLiteral("当前模型不支持更多参考图"));
        return;
    }
    // Example: with a limit of 4, 3 references held and 5 valid files, available is 1. Only the
    // first file is kept, and the message reports 4 and 1.
    if (valid.size() > available) {
        prompter.information(m_owner.window_widget(), QStringLiteral("已按模型上限保留"),
                             QStringLiteral("当前模型最多支持 %1 张参考图，本次保留前 %2 张").arg(limit).arg(available));
        valid = valid.mid(0, available);
    }
    if (!m_client)
        return;
    m_composer->set_busy(true, QStringLiteral("上传参考图…"));
    run_job(
        QStringLiteral("upload-reference"),
        [client = m_client, valid]() -> std::any { return upload_reference_images(*client, valid); },
        [this](std::any& result) {
            // Uploaded items are appended in order. The count is then checked against the limit
            // read now, not the one read before the upload, and any excess is dropped from the
            // end.
            for (const Json& item : std::any_cast<const Json&>(result))
                m_references.push_back(item);
            const int limit_now = reference_limit();
            if (static_cast<int>(m_references.size()) > limit_now)
                m_references.erase(m_references.begin() + limit_now, m_references.end());
            // The busy state ends before configuration_changed runs.
            end_busy();
            configuration_changed();
        });
}

void AiCreationPage::remove_reference(int index)
{
    // Out-of-range indices do nothing.
    if (index < 0 || index >= static_cast<int>(m_references.size()))
        return;
    m_references.erase(m_references.begin() + index);
    configuration_changed();
}

void AiCreationPage::open_reference(const QString& source)
{
    m_owner.open_media_url(source, QStringLiteral("image"));
}

// --- Frames, audio, video ---------------------------------------------------------

void AiCreationPage::choose_frame(bool last)
{
    const QString path = m_owner.prompter().open_file_name(
        m_owner.window_widget(), last ? QStringLiteral("选择尾帧") : QStringLiteral("选择首帧"), {}, IMAGE_FILTER);
    // A cancelled dialog returns an empty path. That, or no client, ends the action before any
    // upload.
    if (path.isEmpty() || !m_client)
        return;
    m_composer->set_busy(true, QStringLiteral("上传素材…"));
    run_job(
        QStringLiteral("upload-frame"), [client = m_client, path]() -> std::any { return upload_frame(*client, path); },
        [this, last](std::any& result) {
            end_busy();
            const Json& item = std::any_cast<const Json&>(result);
            const QString url = text(item.value("url", Json()));
            const QString name = text(item.value("name", Json()));
            if (last)
                m_config->set_last_frame(url, name);
            else
                m_config->set_first_frame(url, name);
        });
}

void AiCreationPage::choose_audio()
{
    Prompter& prompter = m_owner.prompter();
    const QString path =
        prompter.open_file_name(m_owner.window_widget(), QStringLiteral("选择参考音频"), {}, AUDIO_FILTER);
    if (path.isEmpty())
        return;
    // A refused file is reported with the validator's message and never uploaded.
    try {
        validate_audio_path(path);
    } catch (const MediaValidationError& error) {
        prompter.warning(m_owner.window_widget(), QStringLiteral("参考音频"), error.message());
        return;
    }
    if (!m_client)
        return;
    m_composer->set_busy(true, QStringLiteral("上传音频…"));
    run_job(
        QStringLiteral("upload-audio"), [client = m_client, path]() -> std::any { return upload_audio(*client, path); },
        [this](std::any& result) {
            end_busy();
            // The audio item is replaced whole, so only one reference audio is held. Its URL is
            // mirrored into the panel's field.
            m_audio = std::any_cast<const Json&>(result);
            m_config->reference_audio()->setText(text(m_audio.value("url", Json())));
            configuration_changed();
        });
}

void AiCreationPage::choose_video()
{
    Prompter& prompter = m_owner.prompter();
    const QString path =
        prompter.open_file_name(m_owner.window_widget(), QStringLiteral("选择参考视频"), {}, VIDEO_FILTER);
    if (path.isEmpty())
        return;
    try {
        validate_video_path(path);
    } catch (const MediaValidationError& error) {
        prompter.warning(m_owner.window_widget(), QStringLiteral("参考视频"), error.message());
        return;
    }
    if (!m_client)
        return;
    // Resolved here on the page's thread and handed to the job together with the path.
    const QString ffmpeg = m_owner.resolve_ffmpeg_executable();
    m_composer->set_busy(true, QStringLiteral("上传视频…"));
    run_job(
        QStringLiteral("upload-video"),
        [client = m_client, path, ffmpeg]() -> std::any { return upload_video(*client, path, ffmpeg); },
        [this](std::any& result) {
            end_busy();
            m_config->set_reference_video(std::any_cast<const Json&>(result));
        });
}

// --- Tiles -------------------------------------------------------------------------

void AiCreationPage::card_action(const QString& action, const CreationCard& card)
{
    // Dispatch on the tile's action string. An unknown action, or a preview without a URL, does
    // nothing.
    if (action == u"preview") {
        if (!card.url.isEmpty())
            m_owner.open_media_url(card.url, card.kind);
    } else if (action == u"reference") {
        use_card_as_reference(card);
    } else if (action == u"prompt") {
        // The composer is expanded before the tile's prompt is copied in, so the text is visible.
        m_composer->set_compact(false);
        m_composer->prompt()->setPlainText(card.prompt);
        m_composer->prompt()->setFocus();
    } else if (action == u"retry") {
        retry_card(card);
    } else if (action == u"upscale") {
        upscale_card(card);
    } else if (action == u"more") {
        // The caller owns the menu, and unique_ptr deletes it once exec, which blocks, returns.
        std::unique_ptr<QMenu> menu(build_card_menu(card));
        menu->adjustSize();
        // Shifts left by the menu width minus 40, never right, and 8 pixels down. For example, a
        // menu 200 wide opens 160 pixels left of the cursor, so its right edge ends 40 pixels
        // right of it.
        const QPoint at = QCursor::pos() + QPoint(-std::max(0, menu->width() - 40), 8);
        menu->exec(at);
    }
}

QMenu* AiCreationPage::build_card_menu(const CreationCard& card)
{
    // Each handler keeps its own copy of the card, so a gallery refresh while the menu is open
    // leaves them valid.
    CardMenuHandlers handlers;
    handlers.edit = [this, card] { edit_card(card); };
    handlers.download = [this, card] { download_card(card); };
    handlers.copy_link = [this, card] { copy_card_url(card); };
    handlers.remove = [this, card] { delete_card(card); };
    return make_card_menu(card, this, handlers);
}

void AiCreationPage::use_card_as_reference(const CreationCard& card)
{
    if (card.url.isEmpty())
        return;
    m_composer->set_compact(false);
    // A video tile switches the page to video mode and replaces the reference video, carrying the
    // record id. An image tile is appended to the references instead.
    if (card.kind == u"video") {
        m_config->set_mode(QStringLiteral("video"), true);
        m_config->set_reference_video(
            Json{{"url", to_utf8(card.url)}, {"name", "历史视频"}, {"recordId", record_id_value(card)}});
    } else {
        // Example: with a limit of 3 and 3 references held, the tile is refused and nothing
        // changes.
        if (static_cast<int>(m_references.size()) >= reference_limit()) {
            m_owner.prompter().information(m_owner.window_widget(), QStringLiteral("参考图"),
                                           QStringLiteral("当前模型的参考图数量已达到上限"));
            return;
        }
        m_references.push_back(Json{{"url", to_utf8(card.url)}, {"name", "历史作品"}, {"source", "history"}});
    }
    m_composer->prompt()->setFocus();
    configuration_changed();
}

void AiCreationPage::edit_card(const CreationCard& card)
{
    const bool video = card.kind == u"video";
    m_config->set_mode(video ? QStringLiteral("video") : QStringLiteral("image"));
    QComboBox* combo = video ? m_config->video_model() : m_config->image_model();
    // The model is switched only when the combo lists the tile's model. Otherwise the combo keeps
    // its current choice.
    if (const int index = combo->findData(card.model); index >= 0)
        combo->setCurrentIndex(index);
    m_composer->prompt()->setPlainText(card.prompt);
    (video ? m_config->video_ratio() : m_config->image_ratio())->set_value(card.ratio);
    // References are replaced by the record's own reference URLs, not merged with the held ones.
    m_references = Json::array();
    if (card.record) {
        for (const QString& url : card.record->references)
            m_references.push_back(Json{{"url", to_utf8(url)}, {"name", "历史参考图"}, {"source", "history"}});
    }
    configuration_changed();
    // The panel opens so the member sees the restored parameters.
    set_config_open(true);
}

const CreationModel* AiCreationPage::retry_model(const QString& value) const
{
    // Image models are searched before video models, and the first match wins. The pointer refers
    // into m_catalog and is valid only while the catalogue is not replaced.
    for (const auto* list : {&m_catalog.image, &m_catalog.video}) {
        for (const CreationModel& model : *list) {
            if (model.value == value)
                return &model;
        }
    }
    return nullptr;
}

void AiCreationPage::retry_card(const CreationCard& card)
{
    const CreationModel* model = card.record ? retry_model(card.record->model) : nullptr;
    // A tile without a record, or whose model is no longer in the catalogue, cannot be retried.
    // The member is sent to the parameter editor instead.
    if (!model) {
        m_owner.prompter().warning(m_owner.window_widget(), QStringLiteral("无法重试"),
                                   QStringLiteral("原任务模型当前不可用，请点击“编辑参数”后选择新模型"));
        return;
    }
    if (!m_client)
        return;
    // The stored snapshot of the record's original task, looked up by record id, is passed to
    // build_retry_task.
    const Json task = build_retry_task(*card.record, *model, m_snapshots.find(card.record->id));
    const QString kind = model->kind;
    m_composer->set_busy(true, QStringLiteral("重试中…"));
    run_job(
        QStringLiteral("retry"),
        [client = m_client, task]() -> std::any { return client->batch_generate(Json::array({task})); },
        [this, task, kind](std::any& result) {
            end_busy();
            const BatchResult answer = normalise_batch_response(std::any_cast<const Json&>(result));
            // Every new record id gets a snapshot of the one retried task, with the model's kind
            // as its mode.
            for (const Json& id : answer.successful_record_ids)
                m_snapshots.set(text(id), Json{{"task", task}, {"mode", to_utf8(kind)}});
            save_settings();
            // A refused retry says why, as a refused submission does.
            if (!answer.failures.isEmpty())
                m_owner.prompter().warning(m_owner.window_widget(), FAILURES_TITLE, answer.failures.join(u'\n'));
            // Unlike submit, the history reloads even when no task succeeded.
            load_initial_history();
        });
}

void AiCreationPage::upscale_card(const CreationCard& card)
{
    if (card.url.isEmpty())
        return;
    // The URL is copied first because the opened page asks the member to paste it.
    QGuiApplication::clipboard()->setText(card.url);
    QString root = app_config().website_url.trimmed();
    // Trailing slashes are trimmed so the path joins with exactly one slash. A root ending in two
    // slashes loses both.
    while (root.endsWith(u'/'))
        root.chop(1);
    m_owner.prompter().open_url(QUrl(root + QString::fromLatin1(UPSCALE_PATH)));
    m_owner.prompter().information(m_owner.window_widget(), QStringLiteral("转高清"),
                                   QStringLiteral("已复制视频链接并打开Verdalune视频转高清页面，请粘贴原视频链接。"));
}

void AiCreationPage::copy_card_url(const CreationCard& card)
{
    if (!card.url.isEmpty())
        QGuiApplication::clipboard()->setText(card.url);
}

void AiCreationPage::download_card(const CreationCard& card)
{
    if (card.url.isEmpty() || !m_client)
        return;
    // The default name comes from the record id (or empty text), the URL and the kind. It is
    // placed in the download folder, or in the home folder when the platform reports none.
    const QString name = default_work_file_name(card.record ? card.record->id : QString(), card.url, card.kind);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString path = m_owner.prompter().save_file_name(m_owner.window_widget(), QStringLiteral("保存作品"),
                                                           QDir(folder).filePath(name), QString());
    if (path.isEmpty())
        return;
    // When the client was configured with a CA file, the download gets a trust policy built from
    // it; otherwise it gets null.
    const std::optional<QString>& ca_file = m_client->options().tls_ca_file;
    std::shared_ptr<const net::TrustPolicy> trust = ca_file ? net::TrustPolicy::with_ca_file(*ca_file) : nullptr;
    run_job(
        QStringLiteral("download-card"),
        [url = card.url, path, trust, abort = m_client->abort_flag()]() -> std::any {
            download_work(url, path, trust, abort.get());
            return {};
        },
        [this, path](std::any&) {
            m_owner.prompter().information(m_owner.window_widget(), QStringLiteral("下载完成"),
                                           QStringLiteral("作品已保存到：\n%1").arg(QDir::toNativeSeparators(path)));
        });
}

void AiCreationPage::delete_card(const CreationCard& card)
{
    const QString id = card.record ? card.record->id : QString();
    // Nothing happens without a record id or a client, and nothing is sent unless the member
    // confirms.
    if (id.isEmpty() || !m_client)
        return;
    if (!m_owner.prompter().question(m_owner.window_widget(), QStringLiteral("删除记录"),
                                     QStringLiteral("确定删除这条创作记录吗？此操作不可恢复。")))
        return;
    // Sends the id in the service's own type, through record_id_value.
    const Json payload = Json{{"ids", Json::array({record_id_value(card)})}};
    run_job(
        QStringLiteral("delete-card"),
        [client = m_client, payload]() -> std::any { return client->clear_completed_records(payload); },
        [this, id](std::any&) {
            // Runs only after the service answers. The record is dropped locally by id and its
            // snapshot is removed, with no history reload; then the draft is saved and the gallery
            // refreshed.
            RecordList kept;
            kept.reserve(m_records.size());
            for (const RecordPtr& record : m_records) {
                if (record->id != id)
                    kept.push_back(record);
            }
            set_records(std::move(kept));
            m_snapshots.remove(id);
            save_settings();
            refresh_gallery();
        });
}

void AiCreationPage::bind_thumbnail(const CreationCard& card, QLabel* media_label)
{
    if (!media_label)
        return;
    // A video tile prefers its poster and falls back to a preview made from the video URL. With
    // neither, the label is left untouched.
    if (card.kind == u"video") {
        if (card.poster.isEmpty() && card.url.isEmpty())
            return;
        media_label->setProperty("media", QStringLiteral("video"));
        if (!card.poster.isEmpty())
            m_owner.attach_preview_label(media_label, card.poster);
        else
            m_owner.attach_video_preview_label(media_label, card.url);
    } else if (!card.url.isEmpty()) {
        media_label->setProperty("media", QStringLiteral("image"));
        m_owner.attach_preview_label(media_label, card.url);
    }
}

// --- Asset library ------------------------------------------------------------------

void AiCreationPage::open_jimeng()
{
    // One library at a time. The QPointer becomes null once the dialog deletes itself on close,
    // which allows opening again.
    if (!m_client || m_jimeng_dialog)
        return;
    auto* dialog = new JimengLibraryDialog(m_client, m_owner.window_widget(), &m_owner.prompter());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    // The epoch when the library opened. A selection arriving after a login or logout has changed
    // it is dropped.
    const quint64 epoch = m_runner->epoch();
    connect(dialog, &JimengLibraryDialog::assetsSelected, this, [this, epoch](const JimengPayload& payload) {
        // The assets belong to the member who opened the library: after a
        // logout or another login they go nowhere.
        if (m_client && m_runner->epoch() == epoch)
            apply_jimeng_selection(payload.value);
    });
    m_jimeng_dialog = dialog;
    dialog->show();
}

void AiCreationPage::apply_jimeng_selection(const Json& payload)
{
    // apply_selection merges the selection into the held references under the current limit. It
    // may also carry an audio item, which replaces the held one.
    jimeng::AppliedSelection selection = jimeng::apply_selection(payload, m_references, reference_limit());
    m_references = std::move(selection.references);
    if (selection.audio) {
        m_audio = std::move(*selection.audio);
        m_config->reference_audio()->setText(text(m_audio.value("url", Json())));
    }
    configuration_changed();
}

} // namespace vd::creation
