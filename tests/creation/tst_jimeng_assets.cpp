// The asset library's readers over the answer shapes the service sends
// (plain lists, record pages, wrapped lists, ids as text, missing names and
// kinds, malformed values), the selection payload, and how a selection
// becomes the creation page's references and audio item.
#include "creation/jimeng_assets.h"
#include "tests/creation/quoted_json.h"

#include <QTest>

using namespace vd;
using namespace vd::creation::jimeng;
using namespace Qt::Literals::StringLiterals;
using vd::test::dump;

namespace {

// Tests the asset-library readers against the many answer shapes the service may send, plus the
// selection payload and its conversion into creation-page items. group_lines flattens each row
// that _items finds into "id|label|status", so one string checks id parsing, label fallbacks and
// status normalisation together. The malformed answers tested here must give empty results rather
// than errors. The final slots build a normalised payload with selection_payload, then feed such a
// payload, the existing references and a limit to apply_selection. That returns the new reference
// list and at most one audio item.
Json json(const QString& text)
{
    return vd::test::quoted_json(text);
}

// "{id}|{combo entry}|{status}" of each group row of an answer.
QStringList group_lines(const Json& answer)
{
    QStringList lines;
    for (const Json& row : _items(answer)) {
        const std::optional<qint64> id = group_id(row);
        // "-" stands for a row whose id could not be read as a number.
        lines << (id ? QString::number(*id) : u"-"_s) + u'|' + group_label(row) + u'|' + group_status(row);
    }
    return lines;
}

} // namespace

class JimengAssetsTest : public QObject {
    Q_OBJECT

private slots:
    void groups_from_every_answer_shape_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("lines");
        // Every shape below must reduce to this one line. The label is name · kind, and the status
        // "Pending" is lower-cased.
        const QStringList one = {u"301|Alice · real|pending"_s};
        const QString group = u"{'recordId':301,'name':'Alice','groupKind':'real','status':'Pending'}"_s;

        // Entries that are not maps are dropped from a plain list.
        QTest::newRow("plain list, non-maps dropped") << u"[%1, 5, 'x', null, []]"_s.arg(group) << one;
        QTest::newRow("record page") << u"{'list':[%1],'total':1}"_s.arg(group) << one;
        QTest::newRow("page inside data") << u"{'data':{'records':[%1]}}"_s.arg(group) << one;
        QTest::newRow("data list") << u"{'data':[%1]}"_s.arg(group) << one;
        QTest::newRow("groups member") << u"{'groups':[%1],'total':1}"_s.arg(group) << one;
        QTest::newRow("assets inside data") << u"{'data':{'assets':[%1]}}"_s.arg(group) << one;
        // An empty list member is passed over for the next member that holds rows.
        QTest::newRow("empty page, then groups") << u"{'list':[],'groups':[%1]}"_s.arg(group) << one;
        // A member that is not a list is skipped, and the first list found among the other members
        // is used.
        QTest::newRow("first list among the members") << u"{'groups':'no','items':[%1]}"_s.arg(group) << one;
        // A list with rows, even rows that are not maps, is taken as the page, so the groups
        // member is never reached and nothing comes back.
        QTest::newRow("page rows without maps") << u"{'list':[1,2],'groups':[%1]}"_s.arg(group) << QStringList();

        // A text id is parsed. The name falls back to a placeholder plus the id, the kind defaults
        // to virtual, and the status to unknown.
        QTest::newRow("id as text, no name, no kind, no status")
            << u"[{'recordId':'302'}]"_s << QStringList{u"302|分组 302 · virtual|unknown"_s};
        // Null and empty values are skipped for both id and name. The kind keeps its case, while
        // the state is lower-cased.
        QTest::newRow("later keys when earlier are blank")
            << u"[{'recordId':null,'groupRecordId':'','id':303,'name':'','groupName':'G','kind':'Real',"
               u"'state':'ACTIVE'}]"_s
            << QStringList{u"303|G · Real|active"_s};
        // A numeric status is shown as its digits.
        QTest::newRow("numeric status") << u"[{'id':304,'displayName':'D','type':'virtual','validateStatus':1}]"_s
                                        << QStringList{u"304|D · virtual|1"_s};
        // A non-numeric id gives no id, but the label is still built from the name.
        QTest::newRow("id that is no number")
            << u"[{'recordId':'abc','name':'N'}]"_s << QStringList{u"-|N · virtual|unknown"_s};

        // None of these yields rows, including a list nested inside a list.
        for (const char* malformed : {"null", "5", "'text'", "true", "[]", "{}", "{'groups':{}}", "{'data':null}",
                                      "{'data':'x'}", "{'list':null,'groups':null}", "[[{'id':1}]]"})
            QTest::newRow(malformed) << QString::fromLatin1(malformed) << QStringList();
    }

    void groups_from_every_answer_shape()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, lines);
        QCOMPARE(group_lines(json(answer)), lines);
    }

    void verification_panel_and_address_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<QString>("address");
        // Real kinds need the panel, matched regardless of case, and REAL_PERSON counts as real.
        QTest::newRow("real without address") << u"{'groupKind':'real'}"_s << true << QString();
        QTest::newRow("real person kind") << u"{'kind':'REAL_PERSON'}"_s << true << QString();
        QTest::newRow("virtual without address") << u"{'groupKind':'virtual'}"_s << false << QString();
        // Any address also brings up the panel, and the address is trimmed.
        QTest::newRow("no kind, with address")
            << u"{'h5_url':'  https://h5.example/v/1  '}"_s << true << u"https://h5.example/v/1"_s;
        // A blank earlier address key gives way to a later one.
        QTest::newRow("later address key") << u"{'h5Url':'','verifyUrl':'http://v'}"_s << true << u"http://v"_s;
        QTest::newRow("not a map") << u"[1]"_s << false << QString();
    }

    void verification_panel_and_address()
    {
        QFETCH(QString, group);
        QFETCH(bool, panel);
        QFETCH(QString, address);
        QCOMPARE(needs_verification(json(group)), panel);
        QCOMPARE(verification_url(json(group)), address);
    }

    void asset_rows_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("processing");
        QTest::newRow("ready, id as text")
            << u"{'recordId':'7001','name':'cat','status':'Ready','url':'http://f/cat.png'}"_s << u"cat    [ready]"_s
            << u"http://f/cat.png"_s << true << false;
        // A null name falls back to fileName, and an empty url falls back to audioUrl.
        QTest::newRow("later keys") << u"{'id':7002,'name':null,'fileName':'f.mp3','state':'Processing',"
                                       u"'url':'','audioUrl':'http://f/a.mp3'}"_s
                                    << u"f.mp3    [processing]"_s << u"http://f/a.mp3"_s << false << true;
        // Status 1 counts as ready and status 0 as processing, while the label shows the raw
        // digit.
        QTest::newRow("status one is ready") << u"{'assetRecordId':7003,'assetName':'n','processStatus':1}"_s
                                             << u"n    [1]"_s << QString() << true << false;
        QTest::newRow("status zero is processing")
            << u"{'id':7004,'status':0}"_s << u"素材 7004    [0]"_s << QString() << false << true;
        QTest::newRow("failed is neither") << u"{'id':7005,'name':'bad','status':'failed','imageUrl':'http://i'}"_s
                                           << u"bad    [failed]"_s << u"http://i"_s << false << false;
        // With no id, the placeholder keeps its trailing space, which gives five spaces before the
        // bracket.
        QTest::newRow("nothing known") << u"{}"_s << u"素材     [unknown]"_s << QString() << false << false;
        QTest::newRow("not a map") << u"'x'"_s << u"素材     [unknown]"_s << QString() << false << false;
    }

    void asset_rows()
    {
        QFETCH(QString, asset);
        QFETCH(QString, label);
        QFETCH(QString, url);
        QFETCH(bool, ready);
        QFETCH(bool, processing);
        const Json row = json(asset);
        QCOMPARE(asset_label(row), label);
        QCOMPARE(asset_url(row), url);
        QCOMPARE(is_ready(row), ready);
        QCOMPARE(is_processing(row), processing);
    }

    void web_addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("web");
        // Only http or https with a host counts as web. The scheme is matched regardless of case
        // after trimming.
        QTest::newRow("https") << u"https://h5.example/verify?id=1"_s << true;
        QTest::newRow("http, padded, upper-case scheme") << u"  HTTP://127.0.0.1:8080/v  "_s << true;
        QTest::newRow("local file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("script") << u"javascript:alert(1)"_s << false;
        QTest::newRow("program handler") << u"ms-settings:privacy"_s << false;
        QTest::newRow("no host") << u"http://"_s << false;
        QTest::newRow("relative") << u"/verify/1"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void web_addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, web);
        QCOMPARE(is_web_address(address), web);
    }

    void selection_payload_carries_group_and_assets()
    {
        const Json group = json(u"{'recordId':'301','name':'Alice','groupKind':'real'}"_s);
        const Json assets = json(u"[{'recordId':'7001','name':'a','url':'http://f/a.png','assetType':'Image'},"
                                 u"{'id':7002,'type':'audio','audioUrl':'http://f/b.mp3'},"
                                 u"{'id':7003}, 4]"_s);
        // groupRecordId and the asset recordIds become numbers, while the group is copied as
        // given. Urls fall back to audioUrl, and a missing assetType takes the passed default. The
        // non-map 4 is dropped, and the empty asset is kept with blank fields.
        QCOMPARE(dump(selection_payload(group, assets, u"Image"_s)),
                 u"{\"groupRecordId\":301,\"group\":{\"recordId\":\"301\",\"name\":\"Alice\",\"groupKind\":\"real\"},"
                 u"\"assets\":[{\"recordId\":7001,\"name\":\"a\",\"url\":\"http://f/a.png\",\"assetType\":\"Image\"},"
                 u"{\"recordId\":7002,\"name\":\"\",\"url\":\"http://f/b.mp3\",\"assetType\":\"audio\"},"
                 u"{\"recordId\":7003,\"name\":\"\",\"url\":\"\",\"assetType\":\"Image\"}]}"_s);
    }

    void selection_becomes_references_and_audio_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("references");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("urls");
        QTest::addColumn<QString>("audio");

        const QString group = u"'groupRecordId':301,'group':{'name':'Alice'}"_s;
        QTest::newRow("images appended")
            << u"{%1,'assets':[{'recordId':1,'url':'u1','assetType':'Image'},{'recordId':2,'url':'u2'}]}"_s.arg(group)
            << u"[{'url':'old'}]"_s << 4 << u"old,u1,u2"_s << QString();
        QTest::newRow("stops at the limit")
            << u"{%1,'assets':[{'recordId':1,'url':'u1'},{'recordId':2,'url':'u2'}]}"_s.arg(group)
            << u"[{'url':'old'}]"_s << 2 << u"old,u1"_s << QString();
        QTest::newRow("full already") << u"{%1,'assets':[{'recordId':1,'url':'u1'}]}"_s.arg(group)
                                      << u"[{'url':'a'},{'url':'b'}]"_s << 1 << u"a,b"_s << QString();
        QTest::newRow("no url, no reference")
            << u"{%1,'assets':[{'recordId':1,'url':''}]}"_s.arg(group) << u"[]"_s << 4 << QString() << QString();
        QTest::newRow("the last audio wins, images still added")
            << u"{%1,'assets':[{'recordId':1,'url':'a1','assetType':'AUDIO'},{'recordId':2,'url':'i1'},"
               u"{'recordId':3,'url':'a2','assetType':'audio'}]}"_s.arg(group)
            << u"[]"_s << 4 << u"i1"_s << u"a2"_s;
        QTest::newRow("audio does not count against the limit")
            << u"{%1,'assets':[{'recordId':1,'url':'a1','assetType':'Audio'}]}"_s.arg(group) << u"[{'url':'x'}]"_s << 1
            << u"x"_s << u"a1"_s;
        // A non-list assets field and null references give no references and no audio.
        QTest::newRow("malformed") << u"{'assets':'x'}"_s << u"null"_s << 4 << QString() << QString();
    }

    void selection_becomes_references_and_audio()
    {
        QFETCH(QString, payload);
        QFETCH(QString, references);
        QFETCH(int, limit);
        QFETCH(QString, urls);
        QFETCH(QString, audio);
        const AppliedSelection applied = apply_selection(json(payload), json(references), limit);
        QStringList got;
        for (const Json& item : applied.references)
            got << from_utf8(item.value("url", std::string()));
        QCOMPARE(got.join(u','), urls);
        QCOMPARE(applied.audio ? from_utf8(applied.audio->value("url", std::string())) : QString(), audio);
    }

    void library_items_name_their_group()
    {
        const Json payload = json(u"{'groupRecordId':301,'group':{'recordId':301},"
                                  u"'assets':[{'recordId':7001,'name':'cat','url':'u','assetType':'Image'}]}"_s);
        const AppliedSelection applied = apply_selection(payload, Json::array(), 4);
        // Library references carry a source tag, the group id and the asset's own record id. With
        // no group name, the project name is "default".
        QCOMPARE(dump(applied.references),
                 u"[{\"url\":\"u\",\"name\":\"cat\",\"source\":\"jimeng_asset\",\"assetGroupId\":301,"
                 u"\"assetProjectName\":\"default\",\"assetRecordId\":7001}]"_s);
        const Json named = json(u"{'groupRecordId':301,'group':{'groupName':'我的形象'},'assets':[{'url':'u'}]}"_s);
        // A group name, here from groupName, becomes the project name.
        QCOMPARE(from_utf8(apply_selection(named, Json::array(), 4).references[0].value("assetProjectName", std::string())),
                 u"我的形象"_s);
    }
};

// The moc include that follows is required because this .cpp declares a Q_OBJECT class.
QTEST_GUILESS_MAIN(JimengAssetsTest)
#include "tst_jimeng_assets.moc"
