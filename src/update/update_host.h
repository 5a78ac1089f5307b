// UpdateHost: everything the installer learns from or asks of the running
// system, behind one seam: the platform identifier, the running program's
// path and process id, Windows' system folder, starting the update script
// as a separate process, and quitting. Tests drive the Windows installation
// on any system through a host of their own.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vd {

class UpdateHost {
public:
    virtual ~UpdateHost() = default;

    virtual QString platform() const = 0;
    // Absolute path of the running program's executable.
    virtual QString program_path() const = 0;
    virtual qint64 process_id() const = 0;
    // Windows' system folder ("" where there is none).
    virtual QString system_folder() const = 0;
    // Starts `program` as a separate process without a console window that
    // outlives this one. False with the system's reason in `error`.
    virtual bool start_detached(const QString& program, const QStringList& arguments, const QString& working_dir,
                                QString* error) = 0;
    // Closes the window (which saves what must be saved) and ends the event loop.
    virtual void quit_application() = 0;
};

// How the window sets up its update controller; every member left empty
// takes the running program's own value.
struct UpdateSetup {
    std::shared_ptr<UpdateHost> host;      // nullptr: the real system
    std::optional<QString> update_base_url; // nullopt: the configured root
    std::optional<QString> tls_ca_file;     // extra authorities; nullopt: the configured ones
    QString work_dir;                       // "": the "updates" folder of the app data folder
};

// The folder of the running executable.
QString program_folder(const QString& program_path);

// The packaged program keeps its libraries in "_internal" beside the
// executable; a development build has none, and installing over it would
// overwrite a build tree.
bool is_packaged_program(const QString& program_path);

} // namespace vd
