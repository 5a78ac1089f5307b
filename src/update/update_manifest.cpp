/*
 * Turns a fetched manifest into an UpdateManifest and builds the addresses used to fetch it.
 * normalize_update_manifest reads members leniently through member_text and member_truthy, then
 * checks version, package address, digest, platform and package type in that order, returning the
 * first failure's message. update_manifest_urls and cachebust_url give fetch_update_manifest its
 * request addresses.
 */
#include "update/update_manifest.h"

#include "common/json_coerce.h"
#include "update/update_platform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace vd {

namespace {

QString member_text(const Json& object, const char* key)
{
    const auto found = object.find(key);
    // Missing, null, object and array members read as empty; other values go through json_to_text
    // and are trimmed.
    if (found == object.end() || found->is_null() || found->is_object() || found->is_array())
        return {};
    return json_to_text(*found).trimmed();
}

bool member_truthy(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return false;
    if (found->is_boolean())
        return found->get<bool>();
    // Non-boolean values count as true only as "1", "true" or "yes" in any case: "YES" is true,
    // "on" is false.
    const QString text = member_text(object, key).toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
}

bool is_sha256_hex(const QString& text)
{
    // Expects the normalised form: exactly 64 lowercase hex digits.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

bool starts_with_http_scheme(const QString& url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The package address: absolute http(s) URLs as they are, anything else
// resolved against the update root. Only http(s) with a host is accepted: a
// "file:" or custom-scheme reference resolves to itself, and the program
// would fetch it or hand it to the desktop to open.
std::optional<QString> resolve_package_url(const QString& url, const QString& update_base_url)
{
    const QUrl resolved = starts_with_http_scheme(url) ? QUrl(url) : QUrl(update_base_url).resolved(QUrl(url));
    const QString scheme = resolved.scheme().toLower();
    if (!resolved.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        resolved.host().isEmpty())
        return std::nullopt;
    // An absolute http(s) address is returned as written, not in QUrl's re-encoded form.
    return starts_with_http_scheme(url) ? url : resolved.toString(QUrl::FullyEncoded);
}

} // namespace

QString normalize_sha256_text(const QString& text)
{
    // Lowercased first so a "SHA256:" prefix is stripped too; " SHA256:AB 12..." becomes
    // "ab12...".
    QString digest = text.trimmed().toLower();
    digest.remove(QStringLiteral("sha256:"));
    digest.remove(QRegularExpression(QStringLiteral("\\s")));
    return digest;
}

ManifestCheck normalize_update_manifest(const Json& data, const QString& platform, const QString& update_base_url)
{
    const auto fail = [](const QString& message) { return ManifestCheck{std::nullopt, message}; };
    if (!data.is_object())
        return fail(QStringLiteral("更新清单格式错误，根节点必须是 JSON 对象。"));
    UpdateManifest manifest;
    manifest.version = member_text(data, "version");
    if (manifest.version.isEmpty())
        return fail(QStringLiteral("更新清单缺少 version。"));
    const QString url = member_text(data, "url");
    if (url.isEmpty())
        return fail(QStringLiteral("更新清单缺少 url。"));
    const std::optional<QString> resolved = resolve_package_url(url, update_base_url);
    if (!resolved)
        return fail(QStringLiteral("更新清单的 url 无效，只支持 http 或 https 地址。"));
    manifest.url = *resolved;
    manifest.sha256 = normalize_sha256_text(member_text(data, "sha256"));
    if (!is_sha256_hex(manifest.sha256))
        return fail(QStringLiteral("更新清单缺少有效的 sha256。"));
    manifest.platform = member_text(data, "platform");
    // A manifest without a platform is taken as meant for the running one.
    if (manifest.platform.isEmpty())
        manifest.platform = platform;
    if (manifest.platform != platform)
        return fail(QStringLiteral("更新包平台不匹配：当前是 %1，服务端返回 %2。")
                        .arg(platform_display_name(platform), platform_display_name(manifest.platform)));
    manifest.package_type = member_text(data, "packageType").toLower();
    if (manifest.package_type.isEmpty())
        manifest.package_type = infer_update_package_type(manifest.url);
    const QString expected = update_package_type_for_platform(platform);
    // With no expected type for the platform, any type, even an unknown one, is accepted.
    if (!expected.isEmpty() && manifest.package_type != expected)
        return fail(QStringLiteral("更新包类型不匹配：当前平台需要 %1，服务端返回 %2。")
                        .arg(expected, manifest.package_type.isEmpty() ? QStringLiteral("未知") : manifest.package_type));
    manifest.notes = member_text(data, "notes");
    manifest.force = member_truthy(data, "force");
    return {manifest, {}};
}

QStringList update_manifest_urls(const QString& update_base_url, const QString& platform)
{
    const QUrl base(update_base_url);
    // Resolved against the base, so the base needs a trailing slash to keep its last path segment.
    QStringList urls{base.resolved(QUrl(QStringLiteral("latest-%1.json").arg(platform))).toString()};
    if (platform == QLatin1String("win-x64"))
        urls << base.resolved(QUrl(QStringLiteral("latest.json"))).toString();
    return urls;
}

QString cachebust_url(const QString& url, qint64 now_ms, qint64 pid)
{
    const QString stamp = QString::number(now_ms);
    const QByteArray digest =
        QCryptographicHash::hash(QStringLiteral("%1-%2").arg(stamp).arg(pid).toUtf8(), QCryptographicHash::Sha1);
    // The member is the millisecond stamp plus the first 8 hex digits of a SHA-1 over "stamp-pid",
    // so two processes asking in the same millisecond still differ.
    const QString member = QStringLiteral("t=%1-%2").arg(stamp, QString::fromLatin1(digest.toHex().left(8)));
    // A fragment is never sent: the member goes before it, or it would not
    // reach the server at all.
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    const QString head = hash < 0 ? url : url.left(hash);
    const QString fragment = hash < 0 ? QString() : url.mid(hash);
    return head + (head.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + member + fragment;
}

QString cachebust_url(const QString& url)
{
    return cachebust_url(url, QDateTime::currentMSecsSinceEpoch(), QCoreApplication::applicationPid());
}

} // namespace vd
