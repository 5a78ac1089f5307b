/*
 * Downloads an update package, checks its SHA-256 against the manifest and stages it for
 * installation, reporting progress as prefixed JSON events. download_update_package first
 * recreates the download, extract and prepared folders. Then download_package_file streams the
 * body through PackageSink, which gathers 256 KiB chunks, writes and hashes each one in the same
 * pass and feeds UpdateDownloadProgress. Only after the digest matches is the file opened as a
 * ZIP, its entries walked and extracted, the package root found and copied to the prepared folder.
 * Every failure throws UpdateError with a message for the member, and progress runs from 20 to 60
 * during the download, then 65 and 90.
 */
#include "update/update_package.h"

#include "app/logging.h"
#include "app/worker_messages.h"
#include "common/byte_format.h"
#include "common/json.h"
#include "common/zip_archive.h"
#include "net/fetcher.h"
#include "update/update_errors.h"
#include "update/update_extract.h"
#include "update/update_fetch.h"
#include "update/update_staging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace vd {

namespace {

// 262144 bytes is 256 KiB; each file write and each progress report covers one full chunk, except
// the last one, which finish() writes.
constexpr size_t CHUNK_SIZE = 262144;
constexpr char PACKAGE_FILE_NAME[] = "update.zip";

// Writes the body in whole chunks, hashing each one as it goes out, and
// reports the download's progress after every chunk.
class PackageSink final : public net::FetchSink {
public:
    // The context is set up for SHA-256 once, so the digest covers every flushed chunk in file
    // order.
    PackageSink(QFile& file, const UpdateReport& report) : m_file(file), m_report(report)
    {
        EVP_DigestInit_ex(m_hash.get(), EVP_sha256(), nullptr);
    }

    // The status is stored before anything else, so download_package_file can report an HTTP error
    // even though returning false for 400 and up also ends the transfer. A missing, unparsable or
    // non-positive Content-Length gives size 0, and then progress creeps by one per chunk instead
    // of following the bytes.
    bool on_response(const net::FetchHead& head) override
    {
        m_status = head.status;
        if (m_status >= 400)
            return false;
        bool known = false;
        const qint64 size = head.header("Content-Length").trimmed().toLongLong(&known);
        m_progress.emplace(known && size > 0 ? size : 0);
        return true;
    }

    // Copies incoming data into the one buffer and flushes whenever it is full. For example, 600
    // KiB arriving into an empty buffer gives two flushes of 256 KiB and leaves 88 KiB for the
    // next call or finish(). A failed flush returns false, which stops the transfer.
    bool on_data(const char* data, size_t size) override
    {
        while (size > 0) {
            const size_t taken = std::min(CHUNK_SIZE - m_filled, size);
            std::memcpy(m_buffer.get() + m_filled, data, taken);
            m_filled += taken;
            data += taken;
            size -= taken;
            if (m_filled == CHUNK_SIZE && !flush())
                return false;
        }
        return true;
    }

    // The last, partial chunk.
    bool finish() { return m_filled == 0 || flush(); }

    int status() const { return m_status; }
    qint64 written() const { return m_written; }
    bool write_failed() const { return m_write_failed; }
    // Finalises the context, so it belongs after finish() has flushed the last chunk; toHex gives
    // lower case, the same form normalize_sha256_text gives the expected value.
    QString digest() const
    {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_hash.get(), value, &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(value), length).toHex());
    }

private:
    // The chunk is written before it is hashed, so the digest covers only bytes that reached the
    // file. A short write sets write_failed and leaves the buffer and counters unchanged. Progress
    // is reported only when after_chunk returns a percent higher than the last one.
    bool flush()
    {
        const auto length = static_cast<qint64>(m_filled);
        if (m_file.write(m_buffer.get(), length) != length) {
            m_write_failed = true;
            return false;
        }
        EVP_DigestUpdate(m_hash.get(), m_buffer.get(), m_filled);
        m_written += length;
        m_filled = 0;
        if (m_progress) {
            if (const std::optional<int> percent = m_progress->after_chunk(m_written))
                emit_update_event(m_report,
                                  *percent,
                                  QStringLiteral("正在下载更新包：%1").arg(m_progress->size_text(m_written)));
        }
        return true;
    }

    QFile& m_file;
    const UpdateReport& m_report;
    // OpenSSL's digest uses the processor's SHA instructions; the download
    // would otherwise wait on the hash.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_hash{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    // One buffer for the whole transfer: a buffer given back after every
    // chunk costs a fresh allocation and its page faults each time, which
    // halved the download speed.
    std::unique_ptr<char[]> m_buffer = std::make_unique_for_overwrite<char[]>(CHUNK_SIZE);
    // Bytes waiting in m_buffer, from 0 to CHUNK_SIZE.
    size_t m_filled = 0;
    // Empty until on_response; while it is empty, flush reports nothing.
    std::optional<UpdateDownloadProgress> m_progress;
    // The HTTP status from on_response; it stays 0 when no response head arrived.
    int m_status = 0;
    qint64 m_written = 0;
    bool m_write_failed = false;
};

// Named failure kinds get their own message; every other kind, including Stopped after a failed
// last flush, gets the generic interruption message.
QString transfer_failure_message(net::TransferFailure failure)
{
    switch (failure) {
    case net::TransferFailure::Timeout:
        return QStringLiteral("更新包下载超时，请检查网络后重试。");
    case net::TransferFailure::Connect:
        return QStringLiteral("无法连接更新服务器，请检查网络后重试。");
    case net::TransferFailure::Aborted:
        return QStringLiteral("更新已取消。");
    default:
        return QStringLiteral("更新包下载中断，请稍后重试。");
    }
}

// Throws rather than returning the error, so the loop in download_update_package stops at the
// first folder that cannot be emptied.
void recreate_or_throw(const QString& folder)
{
    if (const QString error = recreate_empty_folder(folder); !error.isEmpty())
        throw UpdateError(QStringLiteral("无法准备更新文件夹：%1").arg(error));
}

// Streams the package to `path`; returns its SHA-256 in lower-case hex.
QString download_package_file(const QString& url, const QString& path, const UpdateJobInputs& inputs,
                              const UpdateReport& report)
{
    // Unbuffered, because the sink already hands over whole chunks, so they go straight to the
    // file instead of through a second buffer.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw UpdateError(QStringLiteral("无法写入更新包：%1").arg(file.errorString()));
    net::Fetcher fetcher(inputs.trust);
    net::TransferRules rules;
    // The connect timeout equals the data timeout; neither limits the length of the whole
    // transfer.
    rules.connect_timeout_ms = inputs.data_timeout_ms;
    rules.data_timeout_ms = inputs.data_timeout_ms;
    rules.follow_redirects = true;
    rules.user_agent = update_user_agent().toStdString();
    PackageSink sink(file, report);
    // Each attempt gets a fresh cache-busting query, so a cached response for the same address is
    // not reused.
    net::FetchResult result = fetcher.get(cachebust_url(url), {}, rules, inputs.abort_flag, sink);
    // The last partial chunk is flushed only when the transfer itself succeeded; if that write
    // fails, the result becomes Stopped so that the checks below throw.
    if (result.failure == net::TransferFailure::None && !sink.finish())
        result.failure = net::TransferFailure::Stopped;
    file.close();
    // Checked in this order: a write failure is reported as such even though it also stopped the
    // transfer, then an HTTP error, then any other transfer failure.
    if (sink.write_failed())
        throw UpdateError(QStringLiteral("无法写入更新包：%1").arg(file.errorString()));
    if (sink.status() >= 400)
        throw UpdateError(QStringLiteral("更新包下载失败（HTTP %1）。").arg(sink.status()));
    if (result.failure != net::TransferFailure::None) {
        log_warning(QStringLiteral("Update package download failed: %1").arg(result.error_text));
        throw UpdateError(transfer_failure_message(result.failure));
    }
    // Reached only when every byte was written and the transfer ended without failure.
    return sink.digest();
}

} // namespace

// The three work folders are fixed names directly under work_dir, such as "download" here.
QString update_download_dir(const QString& work_dir)
{
    return QDir(work_dir).filePath(QStringLiteral("download"));
}

QString update_extract_dir(const QString& work_dir)
{
    return QDir(work_dir).filePath(QStringLiteral("extract"));
}

QString update_prepared_dir(const QString& work_dir)
{
    return QDir(work_dir).filePath(QStringLiteral("prepared"));
}

// Clamps the percent, so 150 becomes 100 and -5 becomes 0, then appends the compact JSON with the
// UTF-8 text to the prefix.
QString update_event_text(int percent, const QString& text)
{
    Json event = Json::object();
    event["percent"] = std::clamp(percent, 0, 100);
    event["text"] = to_utf8(text);
    return QLatin1String(UPDATE_EVENT_PREFIX) + from_utf8(write_json(event, JsonStyle::Compact));
}

// Without a report callback, events are dropped.
void emit_update_event(const UpdateReport& report, int percent, const QString& text)
{
    if (report)
        report(update_event_text(percent, text));
}

// A missing or non-numeric percent stays 0. Fractions are truncated, so 42.9 gives 42; anything at
// or above 100 gives 100, and negatives and NaN give 0.
std::optional<UpdateProgressEvent> parse_update_event(const QString& payload)
{
    const std::optional<Json> event = parse_json(to_utf8(payload));
    if (!event || !event->is_object())
        return std::nullopt;
    UpdateProgressEvent parsed;
    const auto percent = event->find("percent");
    if (percent != event->end() && percent->is_number()) {
        const double value = percent->get<double>();
        parsed.percent = value >= 100 ? 100 : (value > 0 ? static_cast<int>(value) : 0);
    }
    parsed.text = json_string(event->value("text", Json()));
    return parsed;
}

// With a size of 1000 and 500 bytes downloaded, 20 + 500*40/1000 gives 40, capped at 60. Without a
// size, the value moves one past the last reported one, up to 60. A percent that has not risen
// returns nullopt, so the first chunks of a large download, still at 20, report nothing.
std::optional<int> UpdateDownloadProgress::after_chunk(qint64 downloaded)
{
    const int percent = m_size > 0 ? static_cast<int>(std::min<qint64>(60, 20 + downloaded * 40 / m_size))
                                   : std::min(m_last + 1, 60);
    if (percent <= m_last)
        return std::nullopt;
    m_last = percent;
    return percent;
}

QString UpdateDownloadProgress::size_text(qint64 downloaded) const
{
    return m_size > 0 ? QStringLiteral("%1 / %2").arg(format_bytes(downloaded), format_bytes(m_size))
                      : format_bytes(downloaded);
}

UpdateInstallation download_update_package(const UpdateManifest& manifest, const UpdateJobInputs& inputs,
                                           const UpdateReport& report)
{
    // Only the digest is compared in lower case: paths and signed queries
    // of the address are case-sensitive.
    const QString url = manifest.url.trimmed();
    const QString expected_digest = normalize_sha256_text(manifest.sha256);
    if (url.isEmpty())
        throw UpdateError(QStringLiteral("更新清单缺少下载地址。"));
    if (expected_digest.isEmpty())
        throw UpdateError(QStringLiteral("更新清单缺少 sha256。"));

    const QString download_dir = update_download_dir(inputs.work_dir);
    const QString extract_dir = update_extract_dir(inputs.work_dir);
    const QString prepared_dir = update_prepared_dir(inputs.work_dir);
    // All three folders are emptied before the download, so nothing left from an earlier attempt
    // can be extracted or staged.
    for (const QString& folder : {download_dir, extract_dir, prepared_dir})
        recreate_or_throw(folder);

    emit_update_event(report, 20, QStringLiteral("正在连接更新服务..."));
    const QString package_path = QDir(download_dir).filePath(QLatin1String(PACKAGE_FILE_NAME));
    const QString digest = download_package_file(url, package_path, inputs, report);
    // An empty body passes the HTTP and transfer checks, so it is caught here by its size, before
    // the digest comparison.
    if (QFileInfo(package_path).size() <= 0)
        throw UpdateError(QStringLiteral("更新包下载失败，文件为空。"));
    // Compared before the file is opened as an archive, so a package whose digest differs is never
    // parsed.
    if (digest != expected_digest) {
        log_warning(QStringLiteral("Update package digest %1, expected %2").arg(digest, expected_digest));
        throw UpdateError(QStringLiteral("更新包校验失败，请稍后重试。"));
    }
    QString zip_error;
    const ZipReadHandle archive = open_zip_file(package_path, &zip_error);
    if (!archive) {
        log_warning(QStringLiteral("Update package is no ZIP archive: %1").arg(zip_error));
        throw UpdateError(QStringLiteral("下载内容不是有效的 zip 更新包。"));
    }

    emit_update_event(report, 65, QStringLiteral("下载完成，正在校验并准备更新..."));
    // Every entry name is checked before any entry is extracted, and extraction works from that
    // checked walk.
    const UpdateEntryWalk walk = walk_update_entries(archive.get());
    if (!walk.error.isEmpty())
        throw UpdateError(walk.error);
    if (const QString error = extract_update_entries(archive.get(), walk, extract_dir); !error.isEmpty())
        throw UpdateError(error);
    // The root is the folder holding _internal and an exe; it may lie below the extract folder.
    const std::optional<QString> root = find_update_package_root(extract_dir);
    if (!root)
        throw UpdateError(QStringLiteral("更新包必须是完整目录版 zip，里面需要包含 exe 和 _internal 目录。"));
    if (const QString error = prepare_update_package(*root, prepared_dir, inputs.target_dir, inputs.exe_name);
        !error.isEmpty())
        throw UpdateError(error);

    emit_update_event(report, 90, QStringLiteral("更新包已准备好，正在启动安装..."));
    // The prepared folder becomes the source the update script copies from.
    return {prepared_dir, inputs.target_dir, inputs.exe_name, manifest.version};
}

} // namespace vd
