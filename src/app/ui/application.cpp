/*
 * Runs the program from arguments to exit code: the self-test shortcut, logging, the application
 * object, the shared pool threads, the look, then the main window with its four page factories and
 * the event loop. VerdaluneApplication wraps event delivery so an exception from a handler is
 * logged and the event reported as unhandled. The batch and download page factories share a
 * guarded pointer, so the batch page reads the download page's settings each time it asks.
 */
#include "app/ui/application.h"

#include "app/logging.h"
#include "app/plain_thread.h"
#include "app/self_test.h"
#include "app/startup.h"
#include "app/ui/main_window.h"
#include "batch/ui/batch_downloads.h"
#include "batch/ui/batch_page.h"
#include "creation/ui/ai_creation_page.h"
#include "download/ui/download_page.h"
#include "recharge/ui/recharge_page.h"

#include <QDir>
#include <QFont>
#include <QLibraryInfo>
#include <QPointer>
#include <QStyleFactory>
#include <QTranslator>

namespace vd {

VerdaluneApplication::VerdaluneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VerdaluneApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        log_unhandled_exception(std::current_exception());
        return false;
    }
}

void apply_application_look(QApplication& app)
{
    const QString fusion = QStringLiteral("Fusion");
    // Where Fusion is missing, the platform's default style stays.
    if (QStyleFactory::keys().contains(fusion, Qt::CaseInsensitive))
        QApplication::setStyle(QStyleFactory::create(fusion));
    // The font is set whether or not that family is installed.
    app.setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));
    install_qt_translations(app);
}

bool install_qt_translations(QApplication& app)
{
    // The program speaks Chinese whatever the system's language, so the
    // catalogue is chosen by name, not by the system locale.
    const QString name = QStringLiteral("qtbase_zh_CN");
    // The folder beside the program comes first, so a shipped catalogue wins over Qt's installed
    // one.
    const QStringList folders = {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    // Once installed, the app owns the translator as its parent; if no folder works it is deleted
    // below.
    auto* translator = new QTranslator(&app);
    for (const QString& folder : folders) {
        // If loading or installing fails, the same translator tries the next folder.
        if (translator->load(name, folder) && QCoreApplication::installTranslator(translator))
            return true;
    }
    delete translator;
    log_warning(QStringLiteral("Qt translations %1 not found; Qt's own texts stay English").arg(name));
    return false;
}

int run_application(int argc, char** argv)
{
    // The self-test returns before logging or the QApplication exist, so it opens no window and
    // writes no log.
    if (has_self_test_flag(argc, argv))
        return run_packaged_self_test();
    // The result is ignored; if the files cannot be set up, the program runs on without file logs.
    configure_runtime_logging();
    VerdaluneApplication app(argc, argv);
    start_shared_pool_threads();
    apply_application_look(app);
    int exit_code = 0;
    {
        MainWindowOptions options;
        // Batch downloads use the download page's concurrency and proxy.
        auto download_page = std::make_shared<QPointer<DownloadPage>>();
        options.pages.batch = [download_page](Workbench& workbench, QWidget* parent) -> QWidget* {
            auto* page = new BatchPage(workbench, parent);
            page->set_download_options_source([download_page] {
                BatchDownloadOptions shared;
                if (const DownloadPage* downloads = *download_page) {
                    shared.concurrency = downloads->concurrency();
                    shared.proxy_url = downloads->proxy_url();
                }
                return shared;
            });
            return page;
        };
        options.pages.download = [download_page](Workbench& workbench, QWidget* parent) -> QWidget* {
            auto* page = new DownloadPage(workbench, parent);
            *download_page = page;
            return page;
        };
        options.pages.creation = [](Workbench& workbench, QWidget* parent) -> QWidget* {
            return new creation::AiCreationPage(workbench, parent);
        };
        options.pages.recharge = [](Workbench& workbench, QWidget* parent) -> QWidget* {
            return new RechargePage(workbench, parent);
        };
        // The window lives in this block, so it is destroyed before finish_process runs.
        MainWindow window(options);
        window.show();
        exit_code = app.exec();
    }
    // The window raised every client's abort flag on closing; requests still
    // in flight on plain threads end within a moment.
    return finish_process(exit_code, 2000);
}

} // namespace vd
