// The asset library dialog offscreen against the stand-in service: groups
// and their verification panel, creating and verifying groups (plain JSON),
// the asset list with its poll, unselectable failed assets, the audio tab,
// the emitted selection, late answers for a former group, and verification
// addresses that are no web pages.
#include "creation/ui/creation_jimeng.h"
#include "tests/app_ui/recording_prompter.h"
#include "tests/support/sandbox_fixture.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

using namespace vd;
using namespace vd::creation;
using namespace Qt::Literals::StringLiterals;
using vd::test::RecordingPrompter;
using vd::test::SandboxFixture;

namespace {

constexpr qint64 NAMED_GROUP = 301; // "示例虚拟形象": three images (one failed) and an audio
constexpr qint64 BARE_GROUP = 302;  // no name, no kind, no assets
// Expected image-tab entries of the named group in list order. Each reads "name", four spaces,
// then the status in brackets; the failed one is listed too.
const QStringList NAMED_IMAGES = {u"正脸    [ready]"_s, u"侧脸    [ready]"_s, u"模糊照片    [failed]"_s};

// Appends a sub-path to the library's API path; request journals are looked up by these paths.
std::string library_path(const std::string& below)
{
    return SandboxFixture::api_path("/member/aigc/jimeng/library") + below;
}

// The path of one group's asset list, used to count its loads and to place faults on it.
std::string assets_path(qint64 group)
{
    return library_path("/groups/" + std::to_string(group) + "/assets");
}

// A dialog over a logged-in client of its own stand-in, shown offscreen.
struct Library {
    // The options go to the sandbox, for example running_seconds to keep uploads in preparation.
    explicit Library(sandbox::SandboxOptions options = {}) : sandbox(options) {}

    // Returns false when the sandbox did not start, so the calling QVERIFY stops the test early.
    // The dialog shares the logged-in client and sends its prompts, boxes, file dialogs and opened
    // links to the recording prompter.
    bool open()
    {
        if (!sandbox.started())
            return false;
        dialog = std::make_unique<JimengLibraryDialog>(std::shared_ptr<VerdaluneApiClient>(sandbox.logged_in_client()),
                                                       nullptr, &prompter);
        dialog->show();
        return QTest::qWaitForWindowExposed(dialog.get());
    }

    QStringList combo_texts() const
    {
        QStringList texts;
        for (int i = 0; i < dialog->group_combo()->count(); ++i)
            texts << dialog->group_combo()->itemText(i);
        return texts;
    }

    QStringList list_texts() const
    {
        QStringList texts;
        for (int i = 0; i < dialog->asset_list()->count(); ++i)
            texts << dialog->asset_list()->item(i)->text();
        return texts;
    }

    // Selected entries in list order, not in the order they were clicked.
    QStringList selected_texts() const
    {
        QStringList texts;
        for (int i = 0; i < dialog->asset_list()->count(); ++i) {
            if (dialog->asset_list()->item(i)->isSelected())
                texts << dialog->asset_list()->item(i)->text();
        }
        return texts;
    }

    // Clicks the entry reading `text` with Ctrl, as a member adds to a selection.
    bool click_asset(const QString& text)
    {
        QListWidget* list = dialog->asset_list();
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        // No match or a duplicate entry gives false, which the calling QVERIFY turns into a
        // failure.
        if (found.size() != 1)
            return false;
        // The click lands on the viewport at the item's centre. With Ctrl held it toggles that
        // entry without clearing the rest.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(found.front()).center());
        return true;
    }

    bool select_group(qint64 id)
    {
        // Groups are found by their record id stored as item data. The result is false while the
        // group is not yet in the combo, which lets QTRY_VERIFY retry until a reload brings it in.
        const int index = dialog->group_combo()->findData(QVariant::fromValue(id));
        if (index < 0)
            return false;
        // Changing the index makes the dialog load that group, just as a member's choice would.
        dialog->group_combo()->setCurrentIndex(index);
        return true;
    }

    // A group of the demo account put straight into the stand-in.
    qint64 add_group(const std::string& name, const std::string& kind, const std::string& address)
    {
        // The state's lock is held across reading the named group's owner and inserting the new
        // group. The copied user_id makes the group belong to the logged-in account.
        const std::lock_guard lock(sandbox.state().lock());
        sandbox::AssetGroup group;
        group.user_id = sandbox.state().group(NAMED_GROUP)->user_id;
        group.name = name;
        group.kind = kind;
        group.status = "pending";
        group.h5_url = address;
        // The id is assigned by the state. The dialog sees the group only after its next group
        // load.
        return sandbox.state().add_group(group).id;
    }

    // GET requests share these paths (the group list is loaded from the same path it is created
    // on), so only POSTs are kept.
    std::vector<sandbox::JournalEntry> posts_to(const std::string& path) const
    {
        std::vector<sandbox::JournalEntry> posts;
        for (const sandbox::JournalEntry& entry : sandbox.requests_to(path)) {
            if (entry.method == "POST")
                posts.push_back(entry);
        }
        return posts;
    }

    // Members are destroyed in reverse order, so the dialog goes first, then the prompter, then
    // the sandbox and its client.
    SandboxFixture sandbox;
    RecordingPrompter prompter;
    std::unique_ptr<JimengLibraryDialog> dialog;
};

// Writes the seven bytes "content". An empty path is returned when that fails.
QString write_file(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("content") != 7)
        return {};
    return path;
}

} // namespace

class JimengLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void groups_fill_the_combo_and_the_panel()
    {
        Library library;
        QVERIFY(library.open());
        JimengLibraryDialog& dialog = *library.dialog;
        QCOMPARE(dialog.windowTitle(), u"即梦人脸与音频素材库"_s);
        // An entry reads "name · kind". An unnamed group shows as "分组 <id>" instead.
        QTRY_COMPARE(library.combo_texts(), QStringList({u"示例虚拟形象 · virtual"_s, u"分组 302 · virtual"_s}));
        QCOMPARE(dialog.status_label()->text(), u"active"_s);
        QVERIFY(dialog.verification_panel()->isHidden()); // virtual, without an address
        QTRY_COMPARE(library.list_texts(), NAMED_IMAGES);
        // The count of 3 includes the failed asset.
        QCOMPARE(dialog.footer_hint()->text(), u"共 3 个素材；仅已就绪素材可用"_s);

        // A real group without an address: the panel, without a QR code.
        const qint64 real = library.add_group("无链接", "real", "");
        QVERIFY(library.select_group(BARE_GROUP));
        QTRY_COMPARE(dialog.footer_hint()->text(), u"共 0 个素材；仅已就绪素材可用"_s);
        // The loading text is set as soon as the call is made, before any answer arrives.
        dialog.load_groups();
        QCOMPARE(dialog.status_label()->text(), u"正在加载…"_s);
        QTRY_COMPARE(dialog.group_combo()->count(), 3);
        // The reload keeps the group that was current before it.
        QCOMPARE(dialog.current_group()->value("recordId", qint64(0)), BARE_GROUP); // kept over the reload
        QVERIFY(library.select_group(real));
        // A real group shows the panel even without an address, with placeholder text and no QR
        // image.
        QVERIFY(!dialog.verification_panel()->isHidden());
        QCOMPARE(dialog.status_label()->text(), u"pending"_s);
        QCOMPARE(dialog.address_field()->text(), QString());
        QCOMPARE(dialog.qr_label()->text(), u"暂无认证链接"_s);
        QVERIFY(dialog.qr_label()->pixmap().isNull());
        QVERIFY(library.select_group(NAMED_GROUP));
        QVERIFY(dialog.verification_panel()->isHidden());
    }

    void real_person_groups_are_created_and_verified_in_plain_json()
    {
        Library library;
        QVERIFY(library.open());
        JimengLibraryDialog& dialog = *library.dialog;
        QTRY_COMPARE(dialog.group_combo()->count(), 2);

        // A blank answer is trimmed to nothing and sends no request. The second answer is trimmed
        // to "张三". Both calls prompt with the same title and label.
        library.prompter.text_answer = u"   "_s; // blank: nothing sent
        dialog.create_group(u"real"_s);
        library.prompter.text_answer = u"  张三  "_s;
        dialog.create_group(u"real"_s);
        QCOMPARE(library.prompter.text_inputs, QStringList(2, u"新建素材分组|分组名称"_s));
        QTRY_COMPARE(dialog.group_combo()->count(), 3);
        const auto created = library.posts_to(library_path("/groups"));
        QCOMPARE(created.size(), size_t(1));
        QVERIFY(!created.front().encrypted);
        QCOMPARE(created.front().json->dump(), std::string(R"({"name":"张三","groupName":"张三","groupKind":"real"})"));
        // After creating a group, the selection stays on the named group rather than moving to the
        // new one.
        QCOMPARE(dialog.current_group()->value("recordId", qint64(0)), NAMED_GROUP);

        // The created group is the third in this state, with id 303.
        QVERIFY(library.select_group(303));
        QVERIFY(!dialog.verification_panel()->isHidden());
        const QString address = library.sandbox.server().origin() + u"/verify/real-person/303"_s;
        QCOMPARE(dialog.address_field()->text(), address);
        QCOMPARE(dialog.qr_label()->text(), QString());
        // With an address, the QR label loses its text and holds a 150×150 image.
        QCOMPARE(dialog.qr_label()->pixmap().size(), QSize(150, 150));
        dialog.open_validation();
        QCOMPARE(library.prompter.opened_urls, QList<QUrl>({QUrl(address)}));
        dialog.copy_validation();
        QCOMPARE(dialog.footer_hint()->text(), u"认证链接已复制"_s);

        dialog.complete_validation();
        // Completion posts only the group's record id, and the group then reports "active" with no
        // message box.
        QTRY_COMPARE(dialog.status_label()->text(), u"active"_s);
        const auto completed = library.posts_to(library_path("/groups/real-person/complete"));
        QCOMPARE(completed.size(), size_t(1));
        QVERIFY(!completed.front().encrypted);
        QCOMPARE(completed.front().json->dump(), std::string(R"({"groupRecordId":303})"));
        QVERIFY(library.prompter.boxes.isEmpty());
    }

    // Rows: verification addresses whose schemes are not web pages.
    void verification_addresses_that_are_no_web_pages_stay_closed_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("local file") << u"file:///etc/passwd"_s;
        QTest::newRow("script") << u"javascript:alert(1)"_s;
        QTest::newRow("program handler") << u"ms-settings:privacy"_s;
    }

    void verification_addresses_that_are_no_web_pages_stay_closed()
    {
        QFETCH(QString, address);
        Library library;
        QVERIFY(library.open());
        // The group carries the raw address, and load_groups fetches it so the group can be
        // selected once the answer arrives.
        const qint64 group = library.add_group("外链", "real", address.toStdString());
        library.dialog->load_groups();
        QTRY_VERIFY(library.select_group(group));
        QCOMPARE(library.dialog->address_field()->text(), address);
        library.dialog->open_validation();
        // The address is shown verbatim but never opened. Instead one warning reports the link as
        // invalid.
        QVERIFY(library.prompter.opened_urls.isEmpty());
        QCOMPARE(library.prompter.lines(), QStringList({u"warning|即梦素材库|认证链接无效"_s}));
    }

    void assets_poll_while_one_is_being_prepared()
    {
        sandbox::SandboxOptions options;
        // Uploaded assets stay in preparation until the sandbox clock passes 60 seconds.
        options.running_seconds = 60;
        Library library(options);
        QVERIFY(library.open());
        JimengLibraryDialog& dialog = *library.dialog;
        QTRY_COMPARE(library.list_texts(), NAMED_IMAGES);
        QVERIFY(!dialog.poll_timer().isActive()); // nothing being prepared

        QTemporaryDir dir;
        library.prompter.open_file_answer = write_file(dir, u"new face.png"_s);
        dialog.upload_asset();
        // The image tab is current, so the picker asks for images. The new entry is named after
        // the file without its extension.
        QCOMPARE(library.prompter.file_dialog_titles, QStringList({u"上传图片素材"_s}));
        QCOMPARE(library.prompter.file_dialog_filters, QStringList({u"图片 (*.jpg *.jpeg *.png *.webp)"_s}));
        QTRY_COMPARE(library.list_texts().size(), 4);
        QCOMPARE(library.list_texts().last(), u"new face    [processing]"_s);
        QVERIFY(dialog.poll_timer().isActive());
        QCOMPARE(dialog.poll_timer().interval(), 5000);

        // Each tick reloads; the one that finds nothing in preparation stops.
        dialog.poll_timer().setInterval(100);
        // Counting from here proves that at least two ticks each reloaded the list.
        const size_t loads = library.sandbox.requests_to(assets_path(NAMED_GROUP)).size();
        QTRY_VERIFY(library.sandbox.requests_to(assets_path(NAMED_GROUP)).size() >= loads + 2);
        // Between a tick and its answer the single-shot timer is idle; the
        // answer sets the next tick.
        QTRY_VERIFY(dialog.poll_timer().isActive());
        // Moving the clock 61 seconds, past the 60, lets the next tick find the asset ready and
        // stop polling.
        library.sandbox.state().advance_clock(61);
        QTRY_COMPARE(library.list_texts().last(), u"new face    [ready]"_s);
        QTRY_VERIFY(!dialog.poll_timer().isActive());
        const size_t settled = library.sandbox.requests_to(assets_path(NAMED_GROUP)).size();
        // After settling, no further loads happen.
        QTest::qWait(300);
        QCOMPARE(library.sandbox.requests_to(assets_path(NAMED_GROUP)).size(), settled);
    }

    void a_failed_poll_warns_once_and_stops()
    {
        sandbox::SandboxOptions options;
        options.running_seconds = 60;
        Library library(options);
        QVERIFY(library.open());
        JimengLibraryDialog& dialog = *library.dialog;
        QTRY_COMPARE(library.list_texts(), NAMED_IMAGES);
        QTemporaryDir dir;
        library.prompter.open_file_answer = write_file(dir, u"slow.png"_s);
        dialog.upload_asset();
        QTRY_VERIFY(dialog.poll_timer().isActive());

        sandbox::Fault broken;
        // Every asset load now fails, including each poll tick.
        broken.status = 502;
        library.sandbox.server().set_fault(assets_path(NAMED_GROUP), broken);
        dialog.poll_timer().setInterval(50);
        QTRY_COMPARE(library.prompter.boxes.size(), 1);
        QCOMPARE(library.prompter.boxes.front().title, u"即梦素材库"_s);
        QTest::qWait(300);
        // The first failing tick warns and stops the timer, and the list keeps its four entries.
        QCOMPARE(library.prompter.boxes.size(), 1); // no box every tick behind the first
        QVERIFY(!dialog.poll_timer().isActive());
        QCOMPARE(library.list_texts().size(), 4); // the list as it was
    }

    void failed_assets_are_listed_but_not_selectable()
    {
        Library library;
        QVERIFY(library.open());
        QTRY_COMPARE(library.list_texts(), NAMED_IMAGES);
        // Ctrl-clicking the failed asset selects nothing, while the ready one can be selected.
        QVERIFY(library.click_asset(u"模糊照片    [failed]"_s));
        QVERIFY(library.selected_texts().isEmpty());
        QVERIFY(library.click_asset(u"正脸    [ready]"_s));
        QCOMPARE(library.selected_texts(), QStringList({u"正脸    [ready]"_s}));

        // A refill keeps what the member chose.
        library.dialog->load_assets();
        QTRY_COMPARE(library.dialog->footer_hint()->text(), u"共 3 个素材；仅已就绪素材可用"_s);
        QCOMPARE(library.selected_texts(), QStringList({u"正脸    [ready]"_s}));
    }

    void audio_tab_lists_and_uploads_audio()
    {
        Library library;
        QVERIFY(library.open());
        JimengLibraryDialog& dialog = *library.dialog;
        QTRY_COMPARE(library.list_texts(), NAMED_IMAGES);
        // Tab 1 is the audio tab, and its load asks for assetType=Audio.
        dialog.asset_tabs()->setCurrentIndex(1);
        QCOMPARE(dialog.current_asset_type(), u"Audio"_s);
        QTRY_COMPARE(library.list_texts(), QStringList({u"旁白    [ready]"_s}));
        QCOMPARE(library.sandbox.requests_to(assets_path(NAMED_GROUP)).back().query, std::string("assetType=Audio"));

        QTemporaryDir dir;
        library.prompter.open_file_answer = write_file(dir, u"voice.take2.mp3"_s);
        dialog.upload_asset();
        QCOMPARE(library.prompter.file_dialog_titles, QStringList({u"上传音频素材"_s}));
        QCOMPARE(library.prompter.file_dialog_filters, QStringList({u"音频 (*.mp3 *.wav *.m4a *.aac *.flac *.ogg)"_s}));
        // Only the last extension is dropped, so the file is named "voice.take2". With default
        // options the upload is ready at once.
        QTRY_COMPARE(library.list_texts(), QStringList({u"旁白    [ready]"_s, u"voice.take2    [ready]"_s}));
        const auto uploads = library.posts_to(library_path("/assets/upload"));
        QCOMPARE(uploads.size(), size_t(1));
        const std::map<std::string, std::string> fields = {
            {"groupRecordId", "301"}, {"assetType", "Audio"}, {"name", "voice.take2"}};
        // The map comparison also proves that no other form fields are sent.
        QVERIFY(uploads.front().form_fields == fields);
    }

    void two_ready_images_make_one_payload()
    {
        Library library;
        QVERIFY(library.open());
        JimengLibraryDialog& dialog = *library.dialog;
        QTRY_COMPARE(library.list_texts(), NAMED_IMAGES);
        QList<Json> payloads;
        // The lambda collects every emitted payload. The connection is tied to this test object.
        connect(&dialog, &JimengLibraryDialog::assetsSelected, this,
                [&payloads](const JimengPayload& payload) { payloads << payload.value; });

        dialog.use_button()->click();
        // Using nothing only informs the member and leaves the dialog open.
        QCOMPARE(library.prompter.lines(), QStringList({u"information|即梦素材库|请选择至少一个已就绪素材"_s}));
        QVERIFY(dialog.isVisible());

        // The side image is clicked first, yet the payload follows list order.
        QVERIFY(library.click_asset(u"侧脸    [ready]"_s));
        QVERIFY(library.click_asset(u"正脸    [ready]"_s));
        dialog.use_button()->click();
        QCOMPARE(payloads.size(), 1);
        // A valid choice emits once, accepts and hides the dialog.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        const Json& payload = payloads.front();
        QCOMPARE(payload["groupRecordId"].get<qint64>(), NAMED_GROUP);
        QCOMPARE(payload["group"].value("name", std::string()), std::string("示例虚拟形象"));
        QCOMPARE(payload["assets"].size(), size_t(2));
        QStringList names;
        for (const Json& asset : payload["assets"]) {
            names << from_utf8(asset.value("name", std::string()));
            QCOMPARE(asset.value("assetType", std::string()), std::string("Image"));
            QVERIFY(asset["recordId"].is_number_integer());
            QVERIFY(from_utf8(asset.value("url", std::string())).startsWith(library.sandbox.server().origin()));
        }
        QCOMPARE(names, QStringList({u"正脸"_s, u"侧脸"_s})); // in list order
    }

    void a_late_answer_for_the_former_group_is_ignored()
    {
        Library library;
        sandbox::Fault slow;
        // The named group's first asset load, made on open, is held for 1.5 s, so it is still in
        // flight when another group is chosen.
        slow.delay_ms = 1500;
        library.sandbox.server().set_fault(assets_path(NAMED_GROUP), slow);
        QVERIFY(library.open());
        JimengLibraryDialog& dialog = *library.dialog;
        QTRY_COMPARE(dialog.group_combo()->count(), 2);
        QCOMPARE(dialog.footer_hint()->text(), u"正在加载素材…"_s);
        QVERIFY(library.select_group(BARE_GROUP));
        QTRY_COMPARE(dialog.footer_hint()->text(), u"共 0 个素材；仅已就绪素材可用"_s);
        // Only one request went to the former group, and its late answer changes neither the list,
        // assets() nor the footer.
        QTest::qWait(2000); // the former group's answer has arrived by now
        QCOMPARE(library.sandbox.requests_to(assets_path(NAMED_GROUP)).size(), size_t(1));
        QVERIFY(library.list_texts().isEmpty());
        QVERIFY(dialog.assets().empty());
        QCOMPARE(dialog.footer_hint()->text(), u"共 0 个素材；仅已就绪素材可用"_s);
    }

    void failures_warn_and_closing_drops_what_is_still_coming()
    {
        Library library;
        sandbox::Fault broken;
        broken.status = 500;
        // Only the first group load fails with 500. It raises one warning and leaves the loading
        // text in place.
        broken.remaining = 1;
        library.sandbox.server().set_fault(library_path("/groups"), broken);
        QVERIFY(library.open());
        JimengLibraryDialog& dialog = *library.dialog;
        QTRY_COMPARE(library.prompter.boxes.size(), 1);
        QCOMPARE(library.prompter.boxes.front().kind, u"warning"_s);
        QCOMPARE(library.prompter.boxes.front().title, u"即梦素材库"_s);
        QCOMPARE(dialog.status_label()->text(), u"正在加载…"_s);

        sandbox::Fault slow;
        slow.delay_ms = 500;
        library.sandbox.server().set_fault(library_path("/groups"), slow);
        dialog.load_groups();
        // Rejecting while a 500 ms load runs stops polling. The answer that arrives afterwards
        // fills nothing and raises no box.
        dialog.reject();
        QVERIFY(!dialog.poll_timer().isActive());
        QTest::qWait(900);
        QCOMPARE(dialog.group_combo()->count(), 0);
        QCOMPARE(library.prompter.boxes.size(), 1);

        // A dialog destroyed while its request runs: the answer finds nobody.
        dialog.load_groups();
        // The dialog is destroyed while its request is in flight. The wait lets the answer arrive,
        // and the test passes only if nothing crashes.
        library.dialog.reset();
        QTest::qWait(900);
    }
};

QTEST_MAIN(JimengLibraryTest)
#include "tst_jimeng_library.moc"
