// Service addresses and payload keys: build settings compiled into the
// program, optionally replaced at run time by a JSON file named by the
// environment variable VERDALUNE_CONFIG_FILE (used by the demo and the tests).
//
// The payload keys are secrets of the service operator: nothing may write
// them to a log, a message or a screen, so this type has no printing helper
// and its load errors never quote a value.
#pragma once

#include <QByteArray>
#include <QString>

namespace vd {

inline constexpr char CONFIG_OVERRIDE_ENV[] = "VERDALUNE_CONFIG_FILE";

struct AppConfig {
    QString api_base_url;        // service API root ("/app-api")
    QString request_key;         // 32 ASCII digits
    QString response_key;        // 32 ASCII digits
    QString website_url;         // service website root
    QString update_base_url;     // update file-server root, https, ends in "/"
    QString batch_tutorial_url;  // batch page video tutorial
    QString import_tutorial_url; // import template tutorial
    QString tls_ca_file;         // extra certificate authorities (PEM); empty: the system's

    // Why the override file was not applied (empty when it was, or when
    // there is none). Mentions member names, never values.
    QString override_error;

    static AppConfig built_in();
};

// A payload key as the service needs it: 32 ASCII decimal digits, so that
// its UTF-8 bytes are an AES-256 key.
bool is_payload_key(const QString& key);

// Applies an override document to `config`, all members or none. Returns
// why it was refused (empty when applied).
QString apply_config_override(AppConfig& config, const QByteArray& document);

// The built-in values with the override file at `override_path` applied
// (an empty path means none). A file that cannot be read, is not a JSON
// object, names an unknown member, holds a non-text value or a key that is
// not 32 digits is ignored as a whole, and `override_error` says why.
AppConfig load_app_config(const QString& override_path);

// A warning for the log when the service API root is plain http to a host
// other than this machine (passwords and tokens would cross the network
// readable); empty otherwise. Names the setting and the host.
QString insecure_api_root_warning(const AppConfig& config);

// The process's configuration, loaded on the first call.
const AppConfig& app_config();

} // namespace vd
