// The running system as the update installer sees it (see update_host.h).
#pragma once

#include "update/update_host.h"

namespace vd {

class SystemUpdateHost final : public UpdateHost {
public:
    QString platform() const override;
    QString program_path() const override;
    qint64 process_id() const override;
    QString system_folder() const override;
    bool start_detached(const QString& program, const QStringList& arguments, const QString& working_dir,
                        QString* error) override;
    void quit_application() override;
};

} // namespace vd
