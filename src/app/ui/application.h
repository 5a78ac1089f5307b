// The Qt application object and the program's whole start-up sequence.
#pragma once

#include <QApplication>

namespace vd {

// A QApplication whose event delivery logs errors that escape an event
// handler (CRITICAL "Unhandled exception") and goes on with the next event,
// so one failing slot never ends the member's session.
class VerdaluneApplication : public QApplication {
    Q_OBJECT
public:
    VerdaluneApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The "Fusion" style where available, the application font, and Qt's own
// texts (standard buttons, the text fields' menu, the file dialog) in Chinese.
void apply_application_look(QApplication& app);

// Loads Qt's Chinese translations, from a "translations" folder beside the
// program (where a packaged program ships them) or else Qt's own folder.
// False (and a WARNING in the log) when none is found: Qt's texts stay English.
bool install_qt_translations(QApplication& app);

// Everything main() does: the self-test, logging, the application, the
// window, the event loop. Returns the process's exit code.
int run_application(int argc, char** argv);

} // namespace vd
