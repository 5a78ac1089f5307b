/*
 * Builds the self-test's inputs from this build's constants and active configuration, runs every
 * check on them, and turns the outcome into an exit code. failed_self_test_checks keeps no state
 * and reads only the struct it is given, so it can be fed made-up inputs; of_this_build and
 * run_packaged_self_test tie it to the real build. has_self_test_flag decides whether this path
 * runs at all.
 */
#include "app/self_test.h"

#include "app/config.h"
#include "app/constants.h"
#include "app/resources.h"
#include "app/version.h"
#include "common/text.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace vd {

// The version is the compiled-in APP_VERSION and the update address comes from the active
// app_config(), while both keys come from the built-in configuration.
SelfTestInputs SelfTestInputs::of_this_build()
{
    // The keys are the build's own, not an override's: a build whose keys
    // cannot encrypt would send every encrypted request in vain.
    const AppConfig built_in = AppConfig::built_in();
    return {QString::fromLatin1(APP_VERSION), app_config().update_base_url, vd::resource_root(), built_in.request_key,
            built_in.response_key};
}

bool is_release_version(const QString& version)
{
    // A release version is exactly three dot-separated parts of ASCII digits: "1.4.0" passes,
    // while "1.4" (two parts) and "1.4.0-rc" (third part "0-rc") fail.
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) { return is_ascii_digits(part); });
}

QStringList failed_self_test_checks(const SelfTestInputs& inputs)
{
    // An asset counts only as a regular file under the inputs' resource root, so a folder of that
    // name fails the check.
    const auto is_resource_file = [&](const char* name) {
        return QFileInfo(resource_path_in(inputs.resource_root, QString::fromLatin1(name))).isFile();
    };
    // Every check runs whatever failed before it, so one run names all failures at once.
    QStringList failed;
    if (!is_release_version(inputs.version))
        failed << QStringLiteral("version");
    if (!inputs.update_base_url.startsWith(QLatin1String("https://")))
        failed << QStringLiteral("updateBaseUrl");
    if (!is_resource_file(BRAND_ICON_ASSET))
        failed << QStringLiteral("brandIcon");
    if (!is_resource_file(LOGIN_ANIMATION_VIDEO_ASSET))
        failed << QStringLiteral("loginVideo");
    if (!is_resource_file(RECHARGE_CONTACT_QR_ASSET))
        failed << QStringLiteral("rechargeContactQr");
    if (!is_payload_key(inputs.request_key))
        failed << QStringLiteral("requestKey");
    if (!is_payload_key(inputs.response_key))
        failed << QStringLiteral("responseKey");
    return failed;
}

bool has_self_test_flag(int argc, const char* const* argv)
{
    // argv[0] is the program path, so the scan starts at 1; null entries are skipped and the flag
    // must match exactly.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "--self-test") == 0)
            return true;
    }
    return false;
}

int run_packaged_self_test()
{
    return failed_self_test_checks(SelfTestInputs::of_this_build()).isEmpty() ? 0 : 1;
}

} // namespace vd
