/*
 * Produces the process's AppConfig from built-in build values, optionally replaced member by
 * member from a small JSON file named by an environment variable. load_app_config guards the file,
 * accepting only a regular file of at most 64 KiB. apply_config_override validates the document
 * and applies it all or nothing. app_config caches the result on its first call, and
 * insecure_api_root_warning checks the final API root for plain http to a host off this machine.
 */
#include "app/config.h"

#include "app/build_config.h"
#include "common/json.h"
#include "common/text.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace vd {
namespace {

constexpr qint64 MAX_OVERRIDE_FILE_SIZE = 64 * 1024;

} // namespace

bool is_payload_key(const QString& key)
{
    // Example: a string of 32 digits passes, while 31 digits, or 32 characters with one letter,
    // fails.
    return key.size() == 32 && is_ascii_digits(key);
}

QString apply_config_override(AppConfig& config, const QByteArray& bytes)
{
    const std::optional<Json> parsed =
        parse_json(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!parsed || !parsed->is_object())
        return QStringLiteral("the file is not a JSON object");

    // Pointers to members map each JSON name to the field it sets, so one loop handles all eight
    // text settings.
    const std::vector<std::pair<const char*, QString AppConfig::*>> members = {
        {"apiBaseUrl", &AppConfig::api_base_url},
        {"requestKey", &AppConfig::request_key},
        {"responseKey", &AppConfig::response_key},
        {"websiteUrl", &AppConfig::website_url},
        {"updateBaseUrl", &AppConfig::update_base_url},
        {"batchTutorialUrl", &AppConfig::batch_tutorial_url},
        {"importTutorialUrl", &AppConfig::import_tutorial_url},
        {"tlsCaFile", &AppConfig::tls_ca_file},
    };
    // Edits go to a copy, and config is replaced only after every member and both keys pass, so a
    // refused file leaves it untouched.
    AppConfig updated = config;
    for (const auto& [key, value] : parsed->items()) {
        auto member = std::find_if(members.begin(), members.end(),
                                   [&key = key](const auto& entry) { return key == entry.first; });
        if (member == members.end())
            return QStringLiteral("unknown member \"%1\"").arg(from_utf8(key));
        if (!value.is_string())
            return QStringLiteral("member \"%1\" is not a text").arg(from_utf8(key));
        updated.*(member->second) = json_string(value);
    }
    // Checked after merging, so a file that omits the keys is judged by the values config already
    // held.
    if (!is_payload_key(updated.request_key) || !is_payload_key(updated.response_key))
        return QStringLiteral("a payload key is not 32 decimal digits");
    config = std::move(updated);
    return {};
}

AppConfig AppConfig::built_in()
{
    AppConfig config;
    config.api_base_url = QString::fromUtf8(build_config::API_BASE_URL);
    config.request_key = QString::fromUtf8(build_config::REQUEST_KEY);
    config.response_key = QString::fromUtf8(build_config::RESPONSE_KEY);
    config.website_url = QString::fromUtf8(build_config::WEBSITE_URL);
    config.update_base_url = QString::fromUtf8(build_config::UPDATE_BASE_URL);
    config.batch_tutorial_url = QString::fromUtf8(build_config::BATCH_TUTORIAL_URL);
    config.import_tutorial_url = QString::fromUtf8(build_config::IMPORT_TUTORIAL_URL);
    return config;
}

AppConfig load_app_config(const QString& override_path)
{
    AppConfig config = AppConfig::built_in();
    if (override_path.isEmpty())
        return config;
    // Opening a named pipe would wait for a writer, and a device reports no
    // size worth trusting: only a regular file is read, and never more than
    // the limit (plus one byte, to tell a file that is too large).
    if (!QFileInfo(override_path).isFile()) {
        config.override_error = QStringLiteral("%1 is not a regular file").arg(override_path);
        return config;
    }
    QFile file(override_path);
    if (!file.open(QIODevice::ReadOnly)) {
        config.override_error = QStringLiteral("cannot read %1: %2").arg(override_path, file.errorString());
        return config;
    }
    // Reading one byte past the limit tells a file of exactly 64 KiB, which is accepted, from a
    // larger one.
    const QByteArray document = file.read(MAX_OVERRIDE_FILE_SIZE + 1);
    if (document.size() > MAX_OVERRIDE_FILE_SIZE) {
        config.override_error = QStringLiteral("%1 is larger than 64 KiB").arg(override_path);
        return config;
    }
    const QString error = apply_config_override(config, document);
    if (!error.isEmpty())
        config.override_error = QStringLiteral("%1: %2").arg(override_path, error);
    return config;
}

QString insecure_api_root_warning(const AppConfig& config)
{
    const QString root = config.api_base_url.trimmed();
    // Without a scheme the client speaks https.
    if (!root.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return {};
    const QString host = QUrl(root).host().toLower();
    const QStringList octets = host.split(QLatin1Char('.'));
    const bool loopback = host == QLatin1String("localhost") || host == QLatin1String("::1") ||
                          (octets.size() == 4 && octets.first() == QLatin1String("127"));
    if (loopback)
        return {};
    return QStringLiteral("The service API root (setting apiBaseUrl) is plain http to %1: passwords and tokens cross "
                          "the network readable. Use an https address.")
        .arg(host.isEmpty() ? QStringLiteral("an unnamed host") : host);
}

const AppConfig& app_config()
{
    // A function-local static is initialised once, even with several threads, so later changes to
    // the environment variable have no effect.
    static const AppConfig config = load_app_config(qEnvironmentVariable(CONFIG_OVERRIDE_ENV));
    return config;
}

} // namespace vd
