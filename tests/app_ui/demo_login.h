// Types the stand-in's demo account and password into a window's login
// page and presses the login button, as a member would.
#pragma once

#include "app/ui/login_page.h"
#include "app/ui/main_window.h"
#include "sandbox/sandbox_server.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace vd::test {

inline void type_demo_password_login(MainWindow& window)
{
    LoginPage& login = *window.login_page();
    login.switch_login_method(QStringLiteral("password"));
    login.account_input()->setText(sandbox::SandboxServer::demo_username());
    login.password_input()->setText(sandbox::SandboxServer::demo_password());
    QTest::mouseClick(login.password_login_button(), Qt::LeftButton);
}

} // namespace vd::test
