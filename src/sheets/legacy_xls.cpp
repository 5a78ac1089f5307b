/*
 * Reads a legacy workbook through a child reader process and turns its output into a
 * RowTableResult. It first probes the file itself, then finds the reader through
 * legacy_xls_reader_program: a mutex-guarded override, else the binary beside the application. It
 * passes the limits as arguments and the path on standard input, then reads standard output under
 * a wall-clock deadline and a byte cap. Rows come back only from a clean exit with a well-formed
 * stream. A reported failure is reworded, and every other outcome becomes a single failure
 * message.
 */
#include "sheets/legacy_xls.h"

#include "sheets/legacy_xls_protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>

namespace vd {

namespace {

constexpr char READER_PROGRAM_NAME[] = "verdalune-xls-reader";
// How long a stopped reader gets to be reaped.
constexpr int REAP_WAIT_MS = 2000;

// A function-local static, so it is constructed once, safely, on first use from any thread.
QMutex& program_mutex()
{
    static QMutex mutex;
    return mutex;
}

// Read and written only while program_mutex is held.
QString& program_override()
{
    static QString program;
    return program;
}

RowTableResult failure(const QString& reason)
{
    return {{}, QStringLiteral("Excel 读取失败：%1").arg(reason)};
}

// The reader's own report of a workbook it could not read, worded as the
// sheet reader always has.
RowTableResult reported_failure(const QString& path, const LegacyXlsFailure& reported, const LegacyXlsLimits& limits)
{
    QString reason;
    switch (reported.reason) {
    case LegacyXlsReason::FileNotFound:
        reason = QStringLiteral("找不到文件");
        break;
    case LegacyXlsReason::OutOfMemory:
        // Out of memory returns through failure() with the configured memory limit, not through
        // the file-named wording that the other reasons share below.
        return failure(QStringLiteral("读取所需内存超过 %1 MiB 的上限，文件可能已损坏").arg(limits.memory_limit_mib));
    case LegacyXlsReason::NotAWorkbook:
        reason = QStringLiteral("文件不是有效的旧版 Excel 工作簿");
        break;
    case LegacyXlsReason::UnknownCharset:
        reason = QStringLiteral("文件使用了无法识别的字符编码");
        break;
    case LegacyXlsReason::Encrypted:
        reason = QStringLiteral("文件已加密，请另存为未加密的工作簿后再导入");
        break;
    case LegacyXlsReason::TooManyCells:
        reason = QStringLiteral("工作表过大：单元格超过 %1 个").arg(SHEET_MAX_TOTAL_CELLS);
        break;
    case LegacyXlsReason::Damaged:
        reason = QStringLiteral("文件已损坏或格式不受支持（FreeXL 错误 %1）").arg(reported.detail);
        break;
    }
    return {{}, QStringLiteral("无法读取旧版 Excel 文件“%1”：%2").arg(QFileInfo(path).fileName(), reason)};
}

void stop(QProcess& reader)
{
    reader.kill();
    // The bounded wait after kill reaps the process, so no stopped reader is left behind as a
    // zombie.
    reader.waitForFinished(REAP_WAIT_MS);
}

} // namespace

QString legacy_xls_reader_program()
{
    {
        // The lock covers only the override. The default path is built after the lock is released.
        const QMutexLocker lock(&program_mutex());
        if (!program_override().isEmpty()) {
            return program_override();
        }
    }
    // Without a QCoreApplication there is no application folder, and the empty result makes the
    // caller report the component as missing.
    if (!QCoreApplication::instance()) {
        return {};
    }
    QString name = QString::fromLatin1(READER_PROGRAM_NAME);
#ifdef Q_OS_WIN
    name += QStringLiteral(".exe");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

void set_legacy_xls_reader_program(const QString& program)
{
    const QMutexLocker lock(&program_mutex());
    program_override() = program;
}

RowTableResult read_legacy_xls_rows(const QString& path, const LegacyXlsLimits& limits)
{
    {
        // Our own open first, so a missing or locked file reads as the
        // system's reason rather than as a library code.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            return {{}, QStringLiteral("无法打开文件“%1”：%2").arg(QFileInfo(path).fileName(), probe.errorString())};
        }
    }
    const QString program = legacy_xls_reader_program();
    const QString missing = QStringLiteral("缺少旧版 Excel 解析组件，请重新安装或更新桌面端");
    // An empty result or a file that cannot be executed both produce the same missing-component
    // message.
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        return {{}, missing};
    }

    QElapsedTimer clock;
    clock.start();
    QProcess reader;
    reader.setProgram(program);
    // The CPU limit backs up our clock should this process be gone.
    const int cpu_seconds = std::max(1, (limits.time_limit_ms + 999) / 1000);
    reader.setArguments({QString::fromLatin1(LEGACY_XLS_READER_ARGUMENT), QString::number(limits.memory_limit_mib),
                         QString::number(cpu_seconds)});
    // The reader's diagnostics (a sanitizer's report, say) are of use to
    // whoever watches our own error output, and to no one else.
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start();
    // A reader that does not start within the time limit is reported the same way as a missing
    // one.
    if (!reader.waitForStarted(limits.time_limit_ms)) {
        stop(reader);
        return {{}, missing};
    }
    // The path goes to the reader on standard input as UTF-8, not on the command line. Closing the
    // write channel marks its end.
    reader.write(path.toUtf8());
    reader.closeWriteChannel();

    const auto too_much_output = [&limits] {
        return failure(QStringLiteral("解析结果超过 %1 MiB 的上限").arg(limits.output_limit_bytes / (1024 * 1024)));
    };
    QByteArray output;
    // Each pass waits at most for the time still left and appends what arrived. The cap is checked
    // on every pass, so an oversized output stops the reader before it finishes.
    while (reader.state() != QProcess::NotRunning) {
        const qint64 remaining = limits.time_limit_ms - clock.elapsed();
        if (remaining <= 0) {
            stop(reader);
            // The limit is shown in seconds; for example, 30000 ms is shown as 30.
            return failure(QStringLiteral("读取超过 %1 秒仍未完成，文件可能已损坏").arg(limits.time_limit_ms / 1000.0));
        }
        if (!reader.waitForReadyRead(static_cast<int>(remaining)) && reader.state() != QProcess::NotRunning) {
            // Its output closed early: nothing more to read, only its end
            // to wait for.
            reader.waitForFinished(static_cast<int>(std::max<qint64>(0, limits.time_limit_ms - clock.elapsed())));
        }
        output += reader.readAllStandardOutput();
        if (output.size() > limits.output_limit_bytes) {
            stop(reader);
            return too_much_output();
        }
    }
    // Collects bytes that arrived between the last read in the loop and the reader's exit.
    output += reader.readAllStandardOutput();
    // A crash is checked before the exit code, because the code carries no meaning after a crash.
    if (reader.exitStatus() == QProcess::CrashExit) {
        return failure(QStringLiteral("解析组件意外退出，文件可能已损坏或被恶意构造"));
    }
    if (reader.exitCode() != 0) {
        return failure(QStringLiteral("解析组件异常结束（退出码 %1）").arg(reader.exitCode()));
    }
    // The final read can also push the output past the cap.
    if (output.size() > limits.output_limit_bytes) {
        return too_much_output();
    }
    std::optional<LegacyXlsStream> stream = parse_legacy_xls_stream(output);
    if (!stream) {
        return failure(QStringLiteral("解析组件返回了无法识别的结果"));
    }
    // A well-formed failure record is reported with the reader's own reason, not as a protocol
    // error.
    if (stream->failure) {
        return reported_failure(path, *stream->failure, limits);
    }
    return {std::move(stream->rows), {}};
}

} // namespace vd
