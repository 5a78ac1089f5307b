/*
 * Fetches the update manifest: builds the candidate addresses from the update root, GETs each with
 * HTTPS-only rules and a capped memory sink, and hands the first usable JSON body to
 * normalize_update_manifest, turning every failure into a message for display.
 */
#include "update/update_fetch.h"

#include "app/logging.h"
#include "app/version.h"
#include "net/fetcher.h"

namespace vd {

namespace {

// A manifest is a few hundred bytes; anything near this is not one.
constexpr qint64 MAX_MANIFEST_BYTES = qint64{1} << 20;

// Maps a transfer failure to its message; failures without their own case share the generic one.
QString transfer_failure_message(const net::FetchResult& result)
{
    switch (result.failure) {
    case net::TransferFailure::Timeout:
        return QStringLiteral("连接更新服务器超时，请稍后重试。");
    case net::TransferFailure::Connect:
        return QStringLiteral("无法连接更新服务器，请检查网络后重试。");
    case net::TransferFailure::Aborted:
        return QStringLiteral("检查更新已取消。");
    default:
        return QStringLiteral("获取更新清单失败，请稍后重试。");
    }
}

} // namespace

QString update_user_agent()
{
    return QStringLiteral("VerdaluneDesktopUpdater/%1").arg(QLatin1String(APP_VERSION));
}

ManifestCheck fetch_update_manifest(const ManifestFetchOptions& options)
{
    const QStringList urls = update_manifest_urls(options.update_base_url, options.platform);
    // Only the first address is checked: every candidate is resolved against the same root, so
    // they share its scheme.
    if (!urls.first().startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return {std::nullopt, QStringLiteral("更新服务器地址必须是 https 地址。")};
    net::Fetcher fetcher(options.trust);
    net::TransferRules rules;
    rules.connect_timeout_ms = options.timeout_ms;
    rules.data_timeout_ms = options.timeout_ms;
    rules.follow_redirects = true;
    rules.https_only = true;
    rules.user_agent = update_user_agent().toStdString();
    const net::HeaderList headers = {{"Accept", "application/json"}, {"Cache-Control", "no-cache"}};
    for (qsizetype i = 0; i < urls.size(); ++i) {
        net::MemorySink sink(MAX_MANIFEST_BYTES);
        const net::FetchResult result = fetcher.get(cachebust_url(urls[i]), headers, rules, options.abort_flag, sink);
        // Checked before the transfer result so an oversized body reports its size whatever the
        // transfer reports.
        if (sink.too_large())
            return {std::nullopt, QStringLiteral("更新清单过大，请稍后重试。")};
        if (result.failure != net::TransferFailure::None) {
            log_warning(QStringLiteral("Update manifest %1: %2").arg(urls[i], result.error_text));
            return {std::nullopt, transfer_failure_message(result)};
        }
        const int status = result.head.status;
        // For win-x64, a 404 on "latest-win-x64.json" falls back to "latest.json"; a 404 on the
        // last address ends as an HTTP error below.
        if (status == 404 && i + 1 < urls.size())
            continue;
        // Statuses below 400 go on to parsing.
        if (status >= 400)
            return {std::nullopt, QStringLiteral("更新服务器返回错误（HTTP %1）。").arg(status)};
        const std::optional<Json> data = parse_json(std::string_view(sink.body().constData(), sink.body().size()));
        if (!data)
            return {std::nullopt, QStringLiteral("更新清单不是有效的 JSON。")};
        return normalize_update_manifest(*data, options.platform, options.update_base_url);
    }
    return {std::nullopt, QStringLiteral("获取更新清单失败，请稍后重试。")};
}

} // namespace vd
