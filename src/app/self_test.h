// The packaged self-test ("--self-test" anywhere on the command line): seven
// checks that a build is fit to ship, reported only through the exit code.
// It creates no window, file or folder and prints nothing.
#pragma once

#include <QString>
#include <QStringList>

namespace vd {

struct SelfTestInputs {
    QString version;
    QString update_base_url;
    QString resource_root;
    QString request_key; // the built-in payload keys; only their form is checked
    QString response_key;

    static SelfTestInputs of_this_build();
};

// The keys of the failing checks, in check order: "version",
// "updateBaseUrl", "brandIcon", "loginVideo", "rechargeContactQr",
// "requestKey", "responseKey".
QStringList failed_self_test_checks(const SelfTestInputs& inputs);

bool is_release_version(const QString& version);

bool has_self_test_flag(int argc, const char* const* argv);

// 0 when every check passes, else 1.
int run_packaged_self_test();

} // namespace vd
