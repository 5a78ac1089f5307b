// Why one download attempt failed, whether trying again can help, and the
// text the member sees (which never carries the URL).
#pragma once

#include <QString>

namespace vd {

inline constexpr int MAX_DOWNLOAD_RETRIES = 5; // so at most 6 attempts per file

enum class DownloadErrorKind {
    Timeout,    // connecting or waiting for data took too long
    Connect,    // refused, name not resolved, TLS failed
    HttpStatus, // the server answered 400 or more
    Http,       // any other failure of the transfer (broken body, bad redirect, malformed URL)
    Local,      // disk or state store
    Aborted,    // the program is closing
};

struct DownloadError {
    DownloadErrorKind kind = DownloadErrorKind::Local;
    int status = 0;
    QString detail; // for the log only
};

bool is_retryable_download_error(const DownloadError& error);
QString safe_download_error(const DownloadError& error);
bool is_retryable_status(int status);

} // namespace vd
