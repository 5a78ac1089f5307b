/*
 * Sorts a failed download attempt into worth retrying or not, and gives the member a message built
 * only from the kind and status, never from the detail.
 */
#include "download/download_errors.h"

#include <algorithm>
#include <array>

namespace vd {

bool is_retryable_status(int status)
{
    static constexpr std::array<int, 8> RETRYABLE_STATUS_CODES = {408, 409, 425, 429, 500, 502, 503, 504};
    // 503 and 429 are retried, while 404 or 501 are not.
    return std::find(RETRYABLE_STATUS_CODES.begin(), RETRYABLE_STATUS_CODES.end(), status) !=
           RETRYABLE_STATUS_CODES.end();
}

bool is_retryable_download_error(const DownloadError& error)
{
    switch (error.kind) {
    case DownloadErrorKind::HttpStatus:
        return is_retryable_status(error.status);
    case DownloadErrorKind::Timeout:
    case DownloadErrorKind::Connect:
    case DownloadErrorKind::Http:
        return true;
    case DownloadErrorKind::Local:
    case DownloadErrorKind::Aborted:
        return false;
    }
    // Reached only for a value outside the named kinds.
    return false;
}

QString safe_download_error(const DownloadError& error)
{
    switch (error.kind) {
    case DownloadErrorKind::Timeout:
        return QStringLiteral("资源下载超时");
    case DownloadErrorKind::Connect:
        return QStringLiteral("资源连接失败");
    case DownloadErrorKind::HttpStatus:
        return QStringLiteral("资源服务器返回状态码 %1")
            .arg(error.status > 0 ? QString::number(error.status) : QStringLiteral("未知"));
    case DownloadErrorKind::Http:
        return QStringLiteral("资源下载请求失败");
    case DownloadErrorKind::Local:
    case DownloadErrorKind::Aborted:
        break;
    }
    // Local, Aborted and any unnamed kind share the generic message.
    return QStringLiteral("资源下载失败");
}

} // namespace vd
