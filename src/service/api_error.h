// The service client's only error type: one Chinese message, ready to show
// as it is. It carries no status or error code on purpose, so callers never
// translate codes; pages recognise an expired login by the message alone.
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace vd {

class ApiError : public std::exception {
public:
    explicit ApiError(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

} // namespace vd
