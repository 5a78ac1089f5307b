/*
 * Checks the local files picked as creation references and prepares what gets uploaded. Each
 * validator expands a leading "~", requires an existing file whose lower-cased extension is on the
 * list for its kind, and throws MediaValidationError with a message for the member on any failure.
 * An image over the limit is decoded, converted to RGB and run down a JPEG quality ladder at
 * shrinking sizes, then written into a new temporary folder whose lifetime the returned
 * PreparedUpload owns. A video's duration comes first from the ffprobe beside ffmpeg, then from
 * ffmpeg's stderr; both tools go through run_tool with a timeout and a file-only protocol
 * whitelist.
 */
#include "creation/creation_media.h"

#include "common/json.h"
#include "creation/creation_catalog.h"
#include "creation/creation_values.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>

namespace vd::creation {

// Lower case with the dot, because extension_of lowers what it returns; "song.MP3" therefore
// matches ".mp3".
const QStringList AUDIO_EXTENSIONS = {QStringLiteral(".aac"), QStringLiteral(".m4a"), QStringLiteral(".mp3"),
                                      QStringLiteral(".ogg"), QStringLiteral(".wav"), QStringLiteral(".flac")};

namespace {

// Tried from highest to lowest quality, and all six are tried at each size before the image is
// shrunk.
constexpr int JPEG_QUALITIES[] = {88, 80, 72, 64, 56, 48};
// Each shrink keeps 82% of each side: 4000x3000 becomes 3280x2460, then 2689x2017, because the
// cast truncates 2689.6 and 2017.2.
constexpr double DOWNSCALE = 0.82;
// Neither requested side goes below 320 pixels; once both sides are at this floor, compress stops
// early.
constexpr int MIN_SIDE = 320;
// At most six sizes, so at most 36 encodings.
constexpr int COMPRESSION_ROUNDS = 6;

// Only "~" alone or a path starting with "~/" is expanded; "~name/x" is returned unchanged.
QString expand_home(const QString& path)
{
    if (path == u"~")
        return QDir::homePath();
    if (path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString extension_of(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name with no dot, or with only a leading dot such as ".mp4", gives an empty extension,
    // which no list contains; "clip.MP4" gives ".mp4".
    return dot <= 0 ? QString() : name.mid(dot).toLower();
}

QString existing_file(const QString& path)
{
    const QString expanded = expand_home(path);
    // isFile is false for a folder as well as for a missing path, so both are refused.
    if (!QFileInfo(expanded).isFile())
        throw MediaValidationError(QStringLiteral("文件不存在：%1").arg(expanded));
    return expanded;
}

QByteArray encode_jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setOptimizedWrite(true);
    // A writer failure becomes a MediaValidationError, so callers only have to catch one error
    // type.
    if (!writer.write(image))
        throw MediaValidationError(QStringLiteral("图片压缩失败：%1").arg(writer.errorString()));
    return bytes;
}

// The quality ladder over shrinking sizes: the first encoding within the
// limit, or the last one tried.
QByteArray compress(QImage image, qint64 limit)
{
    QByteArray encoded;
    for (int round = 0; round < COMPRESSION_ROUNDS; ++round) {
        for (const int quality : JPEG_QUALITIES) {
            encoded = encode_jpeg(image, quality);
            if (encoded.size() <= limit)
                return encoded;
        }
        // With KeepAspectRatio the image is fitted inside this box, so when only one side hits the
        // floor the other may still shrink, and the proportions are kept.
        const int width = std::max(MIN_SIDE, static_cast<int>(image.width() * DOWNSCALE));
        const int height = std::max(MIN_SIDE, static_cast<int>(image.height() * DOWNSCALE));
        // Nothing could shrink, so another round would only repeat the same encodings.
        if (width >= image.width() && height >= image.height())
            break;
        image = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // If every attempt is over the limit, this is the last and smallest encoding; the caller
    // checks the size again.
    return encoded;
}

// The defaults stand for "did not finish", which is what a failed start or a timeout returns.
struct ProcessResult {
    bool finished = false;
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

ProcessResult run_tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // With standard input on the null device, a tool that asks for input cannot hang waiting for
    // it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    ProcessResult result;
    // Starting and running each get up to PROBE_TIMEOUT_MS.
    if (!process.waitForStarted(PROBE_TIMEOUT_MS))
        return result;
    if (!process.waitForFinished(PROBE_TIMEOUT_MS)) {
        // An overrunning tool is killed and given one second to be reaped.
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    // A crash is reported as not finished, even though an exit code is still read.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exit_code = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The input as both tools must see it: the file protocol only, so that a
// playlist or a "concat" list inside the file cannot open anything else.
QStringList file_protocol_only()
{
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file")};
}

QString local_input(const QString& path)
{
    // The "file:" prefix and the absolute path make the input a local file under the whitelisted
    // protocol, not a relative name or an option.
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

QString probe_beside(const QString& ffmpeg_path)
{
    if (ffmpeg_path.isEmpty())
        return {};
    const QDir folder = QFileInfo(ffmpeg_path).absoluteDir();
    // The Windows name is tried first, then the plain name, in ffmpeg's own folder only.
    for (const char* name : {"ffprobe.exe", "ffprobe"}) {
        const QString candidate = folder.filePath(QString::fromLatin1(name));
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

// nullopt: the probe could not answer (fall back); a value: its answer,
// which may be "no duration" (0).
std::optional<double> probe_duration(const QString& probe, const QString& path)
{
    QStringList arguments = {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-print_format"),
                             QStringLiteral("json"), QStringLiteral("-show_format")};
    arguments += file_protocol_only();
    arguments += local_input(path);
    const ProcessResult result = run_tool(probe, arguments);
    if (!result.finished || result.exit_code != 0)
        return std::nullopt;
    // Empty output is read as an object with no format, so the result is 0, "no duration", not
    // nullopt.
    const QByteArray trimmed = result.out.trimmed();
    const std::optional<Json> parsed =
        trimmed.isEmpty() ? std::optional<Json>(Json::object()) : parse_json(trimmed.toStdString());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& format = first(*parsed, {"format"});
    // A format without a readable duration also gives 0, which the caller treats as an answer and
    // does not pass on to ffmpeg.
    return number(first(format, {"duration"})).value_or(0);
}

std::optional<double> ffmpeg_duration(const QString& ffmpeg_path, const QString& path)
{
    if (ffmpeg_path.isEmpty())
        return std::nullopt;
    QStringList arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin")};
    arguments += file_protocol_only();
    arguments += {QStringLiteral("-i"), local_input(path)};
    // Without an output ffmpeg stops after reading the input's header, which
    // is where it prints the duration; its exit status is then non-zero.
    const ProcessResult result = run_tool(ffmpeg_path, arguments);
    // Compiled once for every call. "Duration: 00:01:02.50" gives 0*3600 + 1*60 + 2.5 = 62.5
    // seconds.
    static const QRegularExpression DURATION(
        QStringLiteral("Duration:\\s*([0-9]+):([0-9]{2}):([0-9]{2}(?:\\.[0-9]+)?)"));
    const QRegularExpressionMatch match = DURATION.match(QString::fromUtf8(result.err));
    if (!match.hasMatch())
        return std::nullopt;
    const double seconds =
        match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60 + match.captured(3).toDouble();
    // A zero duration such as "00:00:00.00" is treated like no match.
    return seconds > 0 ? std::optional<double>(seconds) : std::nullopt;
}

} // namespace

// The QString is kept beside the std::string copy, so message() returns the text unchanged,
// without converting it back.
MediaValidationError::MediaValidationError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

QString validate_image_path(const QString& path)
{
    const QString file = existing_file(path);
    if (!IMAGE_EXTENSIONS.contains(extension_of(file)))
        throw MediaValidationError(QStringLiteral("参考图仅支持 JPG、PNG、WebP 等常用图片格式"));
    QImageReader reader(file);
    // The format is judged from the file's content, so a renamed non-image fails canRead even when
    // its extension passes.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        throw MediaValidationError(QStringLiteral("图片文件无法读取或已经损坏"));
    return file;
}

QString validate_audio_path(const QString& path)
{
    const QString file = existing_file(path);
    if (!AUDIO_EXTENSIONS.contains(extension_of(file)))
        throw MediaValidationError(QStringLiteral("参考音频仅支持 MP3、WAV、M4A、AAC、FLAC、OGG"));
    return file;
}

QString validate_video_path(const QString& path, qint64 limit)
{
    const QString file = existing_file(path);
    if (!VIDEO_EXTENSIONS.contains(extension_of(file)))
        throw MediaValidationError(QStringLiteral("参考视频仅支持 MP4、MOV、WebM、MKV、AVI、M4V"));
    if (QFileInfo(file).size() > limit)
        throw MediaValidationError(QStringLiteral("参考视频不能超过 %1MB").arg(limit / (1024 * 1024)));
    return file;
}

PreparedUpload prepare_image_upload(const QString& path, qint64 limit, const QString& parent)
{
    const QString file = validate_image_path(path);
    PreparedUpload upload;
    // A file within the limit is uploaded as it is, with no folder, so is_temporary() is false.
    if (QFileInfo(file).size() <= limit) {
        upload.m_path = file;
        return upload;
    }
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    const QImage decoded = reader.read();
    if (decoded.isNull())
        throw MediaValidationError(QStringLiteral("图片文件无法读取或已经损坏"));
    // JPEG has no alpha channel, so the image is converted to 24-bit RGB before encoding.
    const QByteArray encoded = compress(decoded.convertToFormat(QImage::Format_RGB888), limit);
    if (encoded.isEmpty() || encoded.size() > limit)
        throw MediaValidationError(QStringLiteral("图片压缩后仍超过 10MB，请先缩小图片尺寸"));

    const QString base = parent.isEmpty() ? QDir::tempPath() : parent;
    // The result is not checked; if the folder cannot be made, the temporary folder below is
    // invalid and that error is thrown.
    QDir().mkpath(base);
    // Held in a shared_ptr so copies of PreparedUpload share one folder, which is removed when the
    // last copy goes away; a throw below removes it at once.
    auto folder = std::make_shared<QTemporaryDir>(QDir(base).filePath(QStringLiteral("verdalune-creation-XXXXXX")));
    if (!folder->isValid())
        throw MediaValidationError(QStringLiteral("无法创建临时文件夹：%1").arg(folder->errorString()));
    const QString target = folder->filePath(QFileInfo(file).completeBaseName() + QStringLiteral("-compressed.jpg"));
    QSaveFile output(target);
    // QSaveFile writes beside the target and renames on commit, so a failed write never leaves a
    // partial JPEG at the target path.
    if (!output.open(QIODevice::WriteOnly) || output.write(encoded) != encoded.size() || !output.commit())
        throw MediaValidationError(QStringLiteral("无法写入压缩后的图片：%1").arg(output.errorString()));
    upload.m_path = target;
    upload.m_folder = std::move(folder);
    return upload;
}

std::optional<double> video_duration_seconds(const QString& path, const QString& ffmpeg_path)
{
    const QString file = validate_video_path(path);
    const QString probe = probe_beside(ffmpeg_path);
    if (!probe.isEmpty()) {
        // A positive answer is returned; a probe answer of 0 gives nullopt without trying ffmpeg;
        // only a probe that cannot answer falls back to ffmpeg.
        if (const std::optional<double> seconds = probe_duration(probe, file))
            return *seconds > 0 ? seconds : std::nullopt;
    }
    return ffmpeg_duration(ffmpeg_path, file);
}

} // namespace vd::creation
