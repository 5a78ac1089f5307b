// The update installer's error: one Chinese message for the member, thrown
// by the installation job and shown by the window's failure display.
#pragma once

#include <QString>

#include <stdexcept>

namespace vd {

class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

inline constexpr char UPDATE_ILLEGAL_PATH_MESSAGE[] = "更新包中包含非法路径，已停止安装。";

} // namespace vd
