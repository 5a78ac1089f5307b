/*
 * Implements the Jimeng asset library dialog: the layout, the background jobs, the group list with
 * its verification address and QR code, and the asset list. Every action goes through run_job,
 * which numbers the request, parks its callback in m_callbacks and runs the service call on its
 * own thread. The answer comes back through the shared JimengSignals holder to on_finished or
 * on_failed on the dialog's thread. Loading groups leads through apply_groups to group_changed,
 * which draws the QR code and calls load_assets. Its answer goes to apply_assets, which rebuilds
 * the list and may start the single-shot poll timer, whose timeout calls load_assets again.
 */
#include "creation/ui/creation_jimeng.h"

#include "app/logging.h"
#include "app/plain_thread.h"
#include "app/ui/job_runner.h"
#include "app/ui/prompter.h"
#include "app/ui/qr_code.h"
#include "creation/jimeng_assets.h"
#include "service/api_client.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QUrl>
#include <QVBoxLayout>

namespace vd::creation {

using namespace jimeng;

namespace {

// Used both as the QR label's minimum width and height and as the side length asked of
// qr_code_pixmap.
constexpr int QR_SIDE = 150;
// Each list item stores its row's index into m_assets, not the asset id, so an item is read
// correctly only while m_assets is the array the list was built from.
constexpr int ASSET_INDEX_ROLE = Qt::UserRole;
const QString TITLE = QStringLiteral("即梦素材库");
const QString IMAGE_FILTER = QStringLiteral("图片 (*.jpg *.jpeg *.png *.webp)");
const QString AUDIO_FILTER = QStringLiteral("音频 (*.mp3 *.wav *.m4a *.aac *.flac *.ogg)");

// Keyed on the dialog's own object names, so it looks the same wherever it
// is opened from.
const QString DIALOG_STYLE = QStringLiteral(
    "QLabel#JimengTitle { font-size: 20px; font-weight: 800; color: #172033; }"
    "QLabel#JimengHint, QLabel#JimengFooterHint { color: #64748b; }"
    "QLabel#JimengQrCode { background: #f8fafc; border: 1px solid #dce5f1; border-radius: 12px; color: #64748b; }"
    "QComboBox#JimengGroupCombo { min-height: 38px; }");

// autoDefault is turned off so that pressing Enter in the dialog goes to m_use, the one default
// button, rather than to whichever of these buttons has focus.
QPushButton* button(const QString& text, QWidget* parent)
{
    auto* created = new QPushButton(text, parent);
    created->setAutoDefault(false);
    return created;
}

} // namespace

// Without a prompter the dialog makes and owns a DialogPrompter; a prompter passed in is only
// borrowed. m_signals is shared so that worker threads can hold it after the dialog is gone.
JimengLibraryDialog::JimengLibraryDialog(std::shared_ptr<VerdaluneApiClient> client, QWidget* parent,
                                         Prompter* prompter)
    : QDialog(parent), m_client(std::move(client)), m_signals(std::make_shared<JimengSignals>())
{
    if (!prompter) {
        m_own_prompter = std::make_unique<DialogPrompter>();
        prompter = m_own_prompter.get();
    }
    m_prompter = prompter;
    // JimengPayload must be registered because finished carries it from a worker thread in a
    // queued signal.
    qRegisterMetaType<JimengPayload>();
    connect(m_signals.get(), &JimengSignals::finished, this, &JimengLibraryDialog::on_finished);
    connect(m_signals.get(), &JimengSignals::failed, this, &JimengLibraryDialog::on_failed);
    // Single-shot: each tick loads once, and only apply_assets starts the timer again, so polling
    // stops by itself once nothing is being prepared.
    m_poll_timer.setSingleShot(true);
    m_poll_timer.setInterval(ASSET_POLL_INTERVAL_MS);
    connect(&m_poll_timer, &QTimer::timeout, this, &JimengLibraryDialog::load_assets);
    build_layout();
    // The first group request starts as soon as the dialog is built, before it is shown.
    load_groups();
}

JimengLibraryDialog::~JimengLibraryDialog()
{
    // Threads still running keep the holder; their answers find nobody.
    disconnect(m_signals.get(), nullptr, this, nullptr);
}

void JimengLibraryDialog::build_layout()
{
    setObjectName(QStringLiteral("JimengLibraryDialog"));
    setWindowTitle(QStringLiteral("即梦人脸与音频素材库"));
    resize(840, 620);
    setMinimumSize(720, 520);
    setStyleSheet(DIALOG_STYLE);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);

    auto* title = new QLabel(TITLE, this);
    title->setObjectName(QStringLiteral("JimengTitle"));
    layout->addWidget(title);
    auto* hint =
        new QLabel(QStringLiteral("实人认证与虚拟形象分组均来自当前账号；仅可选择同一分组中已就绪的素材。"), this);
    hint->setObjectName(QStringLiteral("JimengHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* group_row = new QHBoxLayout;
    m_group_combo = new QComboBox(this);
    m_group_combo->setObjectName(QStringLiteral("JimengGroupCombo"));
    m_group_combo->setMinimumHeight(38);
    group_row->addWidget(m_group_combo, 1);
    QPushButton* reload = button(QStringLiteral("刷新分组"), this);
    QPushButton* create_virtual = button(QStringLiteral("新建虚拟形象"), this);
    QPushButton* create_real = button(QStringLiteral("新建实人认证"), this);
    group_row->addWidget(reload);
    group_row->addWidget(create_virtual);
    group_row->addWidget(create_real);
    layout->addLayout(group_row);

    m_verification = new QFrame(this);
    m_verification->setObjectName(QStringLiteral("JimengVerification"));
    auto* form = new QFormLayout(m_verification);
    form->setContentsMargins(0, 0, 0, 0);
    m_status = new QLabel(QStringLiteral("--"), m_verification);
    form->addRow(QStringLiteral("分组状态"), m_status);
    m_address = new QLineEdit(m_verification);
    m_address->setReadOnly(true);
    form->addRow(QStringLiteral("认证地址"), m_address);
    auto* actions = new QHBoxLayout;
    QPushButton* open = button(QStringLiteral("打开认证页"), m_verification);
    QPushButton* copy = button(QStringLiteral("复制链接"), m_verification);
    QPushButton* complete = button(QStringLiteral("我已完成认证"), m_verification);
    actions->addWidget(open);
    actions->addWidget(copy);
    actions->addWidget(complete);
    actions->addStretch(1);
    form->addRow(QStringLiteral("认证操作"), actions);
    m_qr = new QLabel(QStringLiteral("认证链接加载后显示二维码"), m_verification);
    m_qr->setObjectName(QStringLiteral("JimengQrCode"));
    m_qr->setMinimumSize(QR_SIDE, QR_SIDE);
    m_qr->setAlignment(Qt::AlignCenter);
    m_qr->setWordWrap(true);
    form->addRow(QStringLiteral("手机扫码"), m_qr);
    layout->addWidget(m_verification);

    auto* tab_row = new QHBoxLayout;
    m_tabs = new QTabBar(this);
    m_tabs->addTab(QStringLiteral("图片素材"));
    m_tabs->addTab(QStringLiteral("音频素材"));
    m_tabs->setDrawBase(false);
    tab_row->addWidget(m_tabs);
    tab_row->addStretch(1);
    QPushButton* upload = button(QStringLiteral("上传素材"), this);
    QPushButton* refresh = button(QStringLiteral("刷新选中素材"), this);
    tab_row->addWidget(upload);
    tab_row->addWidget(refresh);
    layout->addLayout(tab_row);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("JimengAssetList"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setAlternatingRowColors(true);
    layout->addWidget(m_list, 1);

    auto* footer = new QHBoxLayout;
    m_footer_hint = new QLabel(QStringLiteral("请选择素材"), this);
    m_footer_hint->setObjectName(QStringLiteral("JimengFooterHint"));
    footer->addWidget(m_footer_hint, 1);
    QPushButton* cancel = button(QStringLiteral("取消"), this);
    m_use = new QPushButton(QStringLiteral("使用选中素材"), this);
    m_use->setDefault(true);
    footer->addWidget(cancel);
    footer->addWidget(m_use);
    layout->addLayout(footer);

    connect(m_group_combo, &QComboBox::currentIndexChanged, this, [this] { group_changed(); });
    connect(reload, &QPushButton::clicked, this, &JimengLibraryDialog::load_groups);
    connect(create_virtual, &QPushButton::clicked, this, [this] { create_group(QLatin1String(GROUP_KIND_VIRTUAL)); });
    connect(create_real, &QPushButton::clicked, this, [this] { create_group(QLatin1String(GROUP_KIND_REAL)); });
    connect(open, &QPushButton::clicked, this, &JimengLibraryDialog::open_validation);
    connect(copy, &QPushButton::clicked, this, &JimengLibraryDialog::copy_validation);
    connect(complete, &QPushButton::clicked, this, &JimengLibraryDialog::complete_validation);
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { load_assets(); });
    connect(upload, &QPushButton::clicked, this, &JimengLibraryDialog::upload_asset);
    connect(refresh, &QPushButton::clicked, this, &JimengLibraryDialog::refresh_selected);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_use, &QPushButton::clicked, this, &JimengLibraryDialog::use_selected);
}

// --- Jobs ------------------------------------------------------------------------------

int JimengLibraryDialog::run_job(Work work, Callback callback)
{
    // One counter serves every kind of job, so m_groups_sequence and m_assets_sequence are
    // compared against numbers from the same series.
    const int sequence = ++m_sequence;
    m_callbacks.insert(sequence, std::move(callback));
    // The lambda holds its own copies of the holder and client pointers, so the thread does not
    // touch the dialog itself.
    start_plain_thread(QStringLiteral("jimeng-%1").arg(sequence),
                       [holder = m_signals, client = m_client, sequence, work = std::move(work)] {
                           // With no client the job fails at once with a message asking the member
                           // to log in, and the work is not run.
                           if (!client) {
                               emit holder->failed(sequence, QStringLiteral("请先登录"));
                               return;
                           }
                           try {
                               // The holder was created on the dialog's thread, so a signal
                               // emitted here is queued and its slot runs on that thread later.
                               // Any exception from the work becomes a failure message instead.
                               emit holder->finished(sequence, JimengPayload{work(*client)});
                           } catch (...) {
                               emit holder->failed(sequence, worker_error_message(std::current_exception()));
                           }
                       });
    return sequence;
}

void JimengLibraryDialog::on_finished(int sequence, const JimengPayload& answer)
{
    // take removes the callback whether or not it runs. After done() has cleared the table, take
    // returns an empty function and the answer is dropped.
    const Callback callback = m_callbacks.take(sequence);
    if (m_closed || !callback)
        return;
    // The callback runs from the event loop, so an exception in it is logged rather than let
    // through.
    try {
        callback(sequence, answer.value);
    } catch (...) {
        log_error(QStringLiteral("Asset library answer could not be applied: %1")
                      .arg(worker_error_message(std::current_exception())));
    }
}

void JimengLibraryDialog::on_failed(int sequence, const QString& message)
{
    // The callback is dropped even when the dialog has closed, so the table does not keep it.
    m_callbacks.remove(sequence);
    if (m_closed)
        return;
    log_warning(QStringLiteral("Asset library request jimeng-%1 failed: %2").arg(sequence).arg(message));
    // A blank or whitespace-only message is replaced by a generic request to try again later.
    m_prompter->warning(this, TITLE, message.trimmed().isEmpty() ? QStringLiteral("操作失败，请稍后重试") : message);
}

void JimengLibraryDialog::done(int result)
{
    // m_closed is set before QDialog::done, so answers queued behind accept or reject are ignored.
    // Stopping the timer keeps a pending tick from loading assets again.
    m_closed = true;
    m_poll_timer.stop();
    m_callbacks.clear();
    QDialog::done(result);
}

// --- Groups ----------------------------------------------------------------------------

void JimengLibraryDialog::load_groups()
{
    m_status->setText(QStringLiteral("正在加载…"));
    // m_groups_sequence is assigned after run_job returns. The answer arrives as a queued call, so
    // it can never run before this assignment, and only the newest group load is applied.
    m_groups_sequence = run_job([](VerdaluneApiClient& client) { return client.get_jimeng_asset_groups(); },
                                [this](int sequence, const Json& answer) {
                                    if (sequence == m_groups_sequence)
                                        apply_groups(answer);
                                });
}

void JimengLibraryDialog::apply_groups(const Json& answer)
{
    // Read before m_groups is replaced, because current_group_id looks up m_groups by the combo's
    // index.
    const std::optional<qint64> remembered = current_group_id();
    m_groups = Json::array();
    // A group without an id cannot be addressed (its assets, uploads and
    // verification all go by id), so it is not offered.
    for (const Json& row : _items(answer)) {
        if (group_id(row))
            m_groups.push_back(row);
    }
    {
        // Without the blocker, clearing and refilling the combo would call group_changed, and
        // start an asset load, at each step. group_changed runs once at the end instead. If the
        // remembered group is gone, the combo stays on the first item, which QComboBox selects
        // when the first item is added.
        const QSignalBlocker blocker(m_group_combo);
        m_group_combo->clear();
        for (const Json& group : m_groups)
            m_group_combo->addItem(group_label(group), QVariant::fromValue(*group_id(group)));
        if (remembered) {
            // For example, with groups 7 and 9 loaded and 9 shown before, findData returns 1 and
            // group 9 stays current.
            const int index = m_group_combo->findData(QVariant::fromValue(*remembered));
            if (index >= 0)
                m_group_combo->setCurrentIndex(index);
        }
    }
    // Runs even when the selection did not change, so the status, address, QR code and assets
    // reflect the new answer.
    group_changed();
}

std::optional<Json> JimengLibraryDialog::current_group() const
{
    const int index = m_group_combo->currentIndex();
    // currentIndex is -1 for an empty combo, which lands here.
    if (index < 0 || index >= static_cast<int>(m_groups.size()))
        return std::nullopt;
    return m_groups[static_cast<size_t>(index)];
}

std::optional<qint64> JimengLibraryDialog::current_group_id() const
{
    const std::optional<Json> group = current_group();
    return group ? group_id(*group) : std::nullopt;
}

void JimengLibraryDialog::group_changed()
{
    const std::optional<Json> group = current_group();
    if (!group) {
        m_status->setText(QStringLiteral("暂无分组"));
        m_address->clear();
        m_assets = Json::array();
        m_list->clear();
        ++m_assets_sequence; // an asset list still on its way belongs to no group shown
        // With no group there is nothing to poll.
        m_poll_timer.stop();
        return;
    }
    m_status->setText(group_status(*group));
    const QString address = verification_url(*group);
    m_address->setText(address);
    // The verification panel is shown only for a group that needs_verification accepts.
    m_verification->setVisible(needs_verification(*group));
    draw_qr(address);
    load_assets();
}

void JimengLibraryDialog::draw_qr(const QString& address)
{
    // The old picture is removed first, so a stale QR code is not left on show when the address is
    // empty or cannot be encoded.
    m_qr->setPixmap(QPixmap());
    if (address.isEmpty()) {
        m_qr->setText(QStringLiteral("暂无认证链接"));
        return;
    }
    const QPixmap picture = qr_code_pixmap(address, QR_SIDE);
    // When no picture can be made, the label asks the member to use the open-page button instead.
    if (picture.isNull()) {
        m_qr->setText(QStringLiteral("请点击“打开认证页”完成认证"));
        return;
    }
    m_qr->setText(QString());
    m_qr->setPixmap(picture);
}

void JimengLibraryDialog::create_group(const QString& kind)
{
    const std::optional<QString> answer =
        m_prompter->text_input(this, QStringLiteral("新建素材分组"), QStringLiteral("分组名称"));
    // Cancelling the box or entering only spaces creates nothing.
    const QString name = answer ? answer->trimmed() : QString();
    if (name.isEmpty())
        return;
    Json data = Json::object();
    // The same trimmed name is sent under both "name" and "groupName".
    data["name"] = to_utf8(name);
    data["groupName"] = to_utf8(name);
    data["groupKind"] = to_utf8(kind);
    // The create answer itself is not read; reloading the groups shows the new group and keeps the
    // current selection, as apply_groups restores it by id.
    run_job([data](VerdaluneApiClient& client) { return client.create_jimeng_asset_group(data); },
            [this](int, const Json&) { load_groups(); });
}

void JimengLibraryDialog::open_validation()
{
    const QString address = m_address->text().trimmed();
    if (address.isEmpty())
        return;
    // The address comes from a service answer: only a web page is handed to
    // the desktop, never a local file or a program's own scheme.
    if (!is_web_address(address)) {
        m_prompter->warning(this, TITLE, QStringLiteral("认证链接无效"));
        return;
    }
    // Opening goes through the prompter, so it can be answered without a desktop.
    m_prompter->open_url(QUrl(address));
}

void JimengLibraryDialog::copy_validation()
{
    const QString address = m_address->text().trimmed();
    if (address.isEmpty())
        return;
    QApplication::clipboard()->setText(address);
    // The footer confirms the copy; no box is shown.
    m_footer_hint->setText(QStringLiteral("认证链接已复制"));
}

void JimengLibraryDialog::complete_validation()
{
    const std::optional<qint64> id = current_group_id();
    if (!id)
        return;
    // Completion is reported for the current group only; the groups are then reloaded to pick up
    // its new status.
    const Json data = Json::object({{"groupRecordId", *id}});
    run_job([data](VerdaluneApiClient& client) { return client.complete_jimeng_real_person_validation(data); },
            [this](int, const Json&) { load_groups(); });
}

// --- Assets ----------------------------------------------------------------------------

QString JimengLibraryDialog::current_asset_type() const
{
    // Tab 1 is audio; any other index, including -1 with no current tab, counts as image.
    return QLatin1String(m_tabs->currentIndex() == 1 ? ASSET_TYPE_AUDIO : ASSET_TYPE_IMAGE);
}

void JimengLibraryDialog::load_assets()
{
    const std::optional<qint64> id = current_group_id();
    if (!id)
        return;
    m_footer_hint->setText(QStringLiteral("正在加载素材…"));
    const QString type = current_asset_type();
    // Each load replaces m_assets_sequence, so an earlier asset load still running is dropped when
    // it answers.
    m_assets_sequence =
        run_job([group = *id, type](VerdaluneApiClient& client) { return client.get_jimeng_assets(group, type); },
                [this, group = *id, type](int sequence, const Json& answer) {
                    // The group and type are captured when the request is made. For example, if
                    // the member switches from group 7 to 9 while 7's list is loading,
                    // group_changed starts a new load and 7's answer fails both the sequence and
                    // the group test.
                    if (sequence == m_assets_sequence && current_group_id() == group && current_asset_type() == type)
                        apply_assets(answer);
                });
}

void JimengLibraryDialog::apply_assets(const Json& answer)
{
    // The ids of the selected assets are collected from the old list before it is rebuilt, so a
    // poll reload keeps the member's selection.
    QSet<qint64> kept;
    for (const QListWidgetItem* item : m_list->selectedItems()) {
        const int index = item->data(ASSET_INDEX_ROLE).toInt();
        if (index >= 0 && index < static_cast<int>(m_assets.size())) {
            if (const std::optional<qint64> id = asset_id(m_assets[static_cast<size_t>(index)]))
                kept.insert(*id);
        }
    }
    m_assets = _items(answer);
    m_list->clear();
    bool processing = false;
    for (size_t index = 0; index < m_assets.size(); ++index) {
        const Json& asset = m_assets[index];
        auto* item = new QListWidgetItem(asset_label(asset), m_list);
        item->setData(ASSET_INDEX_ROLE, static_cast<int>(index));
        const bool ready = is_ready(asset);
        // Assets that are not ready are listed but cannot be selected.
        if (!ready)
            item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
        const std::optional<qint64> id = asset_id(asset);
        // An asset is selected again only if it is still ready, so one that stopped being ready
        // loses its selection.
        if (ready && id && kept.contains(*id))
            item->setSelected(true);
        // A single asset still being prepared is enough to keep polling.
        processing = processing || is_processing(asset);
    }
    // The count includes assets that are not ready.
    m_footer_hint->setText(QStringLiteral("共 %1 个素材；仅已就绪素材可用").arg(m_assets.size()));
    // The single-shot timer fires once, ASSET_POLL_INTERVAL_MS later; that load's answer decides
    // whether to start it again.
    if (processing)
        m_poll_timer.start();
    else
        m_poll_timer.stop();
}

Json JimengLibraryDialog::selected_assets() const
{
    Json selected = Json::array();
    // In list order, not in the order the member clicked them.
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem* item = m_list->item(row);
        const int index = item->data(ASSET_INDEX_ROLE).toInt();
        if (item->isSelected() && index >= 0 && index < static_cast<int>(m_assets.size()))
            selected.push_back(m_assets[static_cast<size_t>(index)]);
    }
    return selected;
}

void JimengLibraryDialog::upload_asset()
{
    const std::optional<qint64> id = current_group_id();
    // Without a group there is nowhere to upload to, so no file dialog opens.
    if (!id) {
        m_prompter->information(this, TITLE, QStringLiteral("请先创建或选择分组"));
        return;
    }
    const QString type = current_asset_type();
    const bool audio = type == QLatin1String(ASSET_TYPE_AUDIO);
    // The file filter follows the tab shown when the button is pressed.
    const QString path =
        m_prompter->open_file_name(this, audio ? QStringLiteral("上传音频素材") : QStringLiteral("上传图片素材"),
                                   QString(), audio ? AUDIO_FILTER : IMAGE_FILTER);
    if (path.isEmpty())
        return;
    // completeBaseName drops only the last suffix: "clip.final.mp3" gives "clip.final".
    const QString name = QFileInfo(path).completeBaseName();
    run_job([group = *id, path, type,
             name](VerdaluneApiClient& client) { return client.upload_jimeng_asset(group, path, type, name); },
            [this](int, const Json&) { load_assets(); });
}

void JimengLibraryDialog::refresh_selected()
{
    std::vector<qint64> ids;
    for (const Json& asset : selected_assets()) {
        if (const std::optional<qint64> id = asset_id(asset))
            ids.push_back(*id);
    }
    if (ids.empty())
        return;
    // All refreshes run one after another on a single thread. If one throws, the job fails as a
    // whole and on_failed shows the message, though earlier refreshes have already been sent.
    run_job(
        [ids](VerdaluneApiClient& client) {
            Json refreshed = Json::array();
            for (const qint64 id : ids)
                refreshed.push_back(client.refresh_jimeng_asset(id));
            return refreshed;
        },
        [this](int, const Json&) { load_assets(); });
}

void JimengLibraryDialog::use_selected()
{
    const Json selected = selected_assets();
    const std::optional<Json> group = current_group();
    // Both a selection and a current group are needed; the message covers either case.
    if (selected.empty() || !group) {
        m_prompter->information(this, TITLE, QStringLiteral("请选择至少一个已就绪素材"));
        return;
    }
    // The payload is emitted before accept(), because accept goes through done(), which marks the
    // dialog closed.
    emit assetsSelected(JimengPayload{selection_payload(*group, selected, current_asset_type())});
    accept();
}

} // namespace vd::creation
