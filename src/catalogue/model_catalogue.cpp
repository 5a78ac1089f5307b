/*
 * Holds the built-in model tables and the lookups that say, for a model type and value, which
 * ratios, durations, image sizes and reference limits apply. Each lookup first asks find_meta for
 * the model's own meta and falls back to the shared constant lists when a property is unset, so
 * unlisted models still get usable choices. One catalogue sits behind a mutex-guarded shared
 * pointer. Readers copy that pointer under the lock and then read without it, while
 * install_model_catalogue swaps in a whole new catalogue. Each free function fetches the current
 * catalogue on every call and delegates to it; the two normalize functions use text alone.
 */
#include "catalogue/model_catalogue.h"

#include "catalogue/model_pricing.h"

#include <algorithm>
#include <mutex>

namespace vd {

const QList<std::pair<QString, QString>> MODEL_TYPE_LABELS = {
    {QStringLiteral("图片"), QStringLiteral("nanoBanana")},
    {QStringLiteral("视频"), QStringLiteral("video")},
};

const QHash<QString, QString> MODEL_TYPE_NAMES = {
    {QStringLiteral("nanoBanana"), QStringLiteral("图片")},
    {QStringLiteral("video"), QStringLiteral("视频")},
};

const QStringList IMAGE_RATIOS = {
    QStringLiteral("portrait"), QStringLiteral("landscape"), QStringLiteral("auto"), QStringLiteral("16:9"),
    QStringLiteral("9:16"),     QStringLiteral("1:1"),       QStringLiteral("21:9"), QStringLiteral("3:2"),
};
const QStringList VIDEO_RATIOS = {QStringLiteral("9:16"), QStringLiteral("16:9")};
const QList<int> VIDEO_DURATIONS = {5, 10, 15, 25};
// The empty first entry stands for no chosen resolution; normalize_video_resolution returns an
// empty string for it.
const QStringList VIDEO_RESOLUTIONS = {QString(), QStringLiteral("720p"), QStringLiteral("1080p"),
                                       QStringLiteral("2K")};
// This is the fallback list for image models without their own sizes. Its empty first entry is
// what default_image_size_for_model returns for such a model.
const QStringList IMAGE_SIZES = {
    QString(),
    QStringLiteral("auto"),
    QStringLiteral("1K"),
    QStringLiteral("2K"),
    QStringLiteral("4K"),
    QStringLiteral("1024x1024"),
    QStringLiteral("1536x1024"),
    QStringLiteral("1024x1536"),
    QStringLiteral("2048x2048"),
    QStringLiteral("3840x2160"),
    QStringLiteral("2160x3840"),
};
// Models on this list get 10 reference images from max_images_for_model when their meta sets no
// positive max_images; other image models get 4.
const QStringList IMAGE_SIZE_MODELS = {QStringLiteral("nano-banana-2"), QStringLiteral("nano-banana-pro2"),
                                       QStringLiteral("nano-banana-pro")};

const QHash<QString, double> DEFAULT_MODEL_POINTS = {
    {QStringLiteral("nano-banana-fast"), 12},
    {QStringLiteral("nano-banana-pro"), 30},
    {QStringLiteral("auto-image"), 8},
    {QStringLiteral("sora-2"), 20},
    {QStringLiteral("sora-2-pro-15"), 370},
    {QStringLiteral("sora-2-pro-25"), 370},
    {QStringLiteral("veo3.1-fast"), 150},
    {QStringLiteral("veo3.1-pro"), 500},
    {QStringLiteral("ray"), 60},
    {QStringLiteral("rayhdr"), 90},
};

const QHash<QString, std::map<int, double>> DEFAULT_DURATION_POINTS = {
    {QStringLiteral("ray"), {{5, 60}, {10, 120}, {15, 180}}},
    {QStringLiteral("rayhdr"), {{5, 90}, {15, 270}}},
};

namespace {

// Sets only these five fields, so aspect ratios, resolutions and prices stay unset and those
// lookups fall back to the shared lists.
ModelMeta built_in_video_meta(int max_images, QList<int> durations, int default_duration, bool supports_audio,
                              const char* image_param)
{
    ModelMeta meta;
    meta.max_images = max_images;
    meta.durations = std::move(durations);
    meta.default_duration = default_duration;
    meta.supports_audio = supports_audio;
    meta.image_param = QString::fromLatin1(image_param);
    return meta;
}

ModelMeta built_in_image_meta(int max_images, const char* default_ratio, QStringList image_sizes)
{
    ModelMeta meta;
    meta.max_images = max_images;
    meta.default_ratio = QString::fromLatin1(default_ratio);
    meta.image_sizes = std::move(image_sizes);
    return meta;
}

// Lower-cased without spaces, "-" and "_": how a typed model name is matched.
QString match_key(const QString& text)
{
    // For example, "Ray3.14 HDR" becomes "ray3.14hdr" and "veo3.1-fast" becomes "veo3.1fast"; dots
    // are kept.
    QString key = text.toLower();
    key.remove(u' ');
    key.remove(u'-');
    key.remove(u'_');
    return key;
}

// The mutex guards only the pointer, because the pointed-to catalogue is const and is not changed
// after creation.
struct CatalogueHolder {
    std::mutex mutex;
    std::shared_ptr<const ModelCatalogue> catalogue =
        std::make_shared<const ModelCatalogue>(ModelCatalogue::built_in());
};

CatalogueHolder& holder()
{
    // Created on first use, which is also when the built-in catalogue is first built; C++ makes
    // this static's initialisation thread-safe.
    static CatalogueHolder instance;
    return instance;
}

} // namespace

bool is_image_model_type(const QString& type)
{
    // The comparison is exact and case-sensitive, so any other text, empty included, counts as
    // video.
    return type == u"nanoBanana";
}

QString model_type_name(const QString& type)
{
    // An unknown type gives an empty string.
    return MODEL_TYPE_NAMES.value(type);
}

bool is_first_frame_image_param(const QString& image_param)
{
    // " firstFrameUrl " becomes "firstframeurl" and matches; "url" and "urls" do not.
    const QString kind = image_param.trimmed().toLower();
    return kind == u"frame" || kind == u"firstframe" || kind == u"firstframeurl" || kind == u"first_frame_url";
}

ModelCatalogue ModelCatalogue::built_in()
{
    ModelCatalogue catalogue;
    catalogue.image_options = {
        {QStringLiteral("Nano Banana Fast"), QStringLiteral("nano-banana-fast")},
        {QStringLiteral("Nano Banana Pro"), QStringLiteral("nano-banana-pro")},
        {QStringLiteral("ChatGPT 图片2"), QStringLiteral("auto-image")},
    };
    catalogue.video_options = {
        {QStringLiteral("SORA2"), QStringLiteral("sora-2")},
        {QStringLiteral("SORA2 Pro 15秒 高清"), QStringLiteral("sora-2-pro-15")},
        {QStringLiteral("SORA2 Pro 25秒 普清"), QStringLiteral("sora-2-pro-25")},
        {QStringLiteral("Veo3.1-Fast"), QStringLiteral("veo3.1-fast")},
        {QStringLiteral("Veo3.1-Pro"), QStringLiteral("veo3.1-pro")},
        {QStringLiteral("Ray 3.14"), QStringLiteral("ray")},
        {QStringLiteral("Ray3.14 HDR"), QStringLiteral("rayhdr")},
    };
    catalogue.video_meta = {
        {QStringLiteral("sora-2"), built_in_video_meta(1, {10, 15}, 10, true, "url")},
        {QStringLiteral("sora-2-pro-15"), built_in_video_meta(1, {15}, 15, true, "url")},
        {QStringLiteral("sora-2-pro-25"), built_in_video_meta(1, {25}, 25, true, "url")},
        {QStringLiteral("veo3.1-fast"), built_in_video_meta(3, {10}, 10, false, "urls")},
        {QStringLiteral("veo3.1-pro"), built_in_video_meta(1, {10}, 10, false, "firstFrameUrl")},
        {QStringLiteral("ray"), built_in_video_meta(2, {5, 10, 15}, 5, true, "url")},
        {QStringLiteral("rayhdr"), built_in_video_meta(2, {5, 15}, 5, true, "url")},
    };
    catalogue.image_meta = {
        {QStringLiteral("nano-banana-fast"), built_in_image_meta(4, "portrait", {})},
        {QStringLiteral("nano-banana-pro"),
         built_in_image_meta(4, "portrait", {QStringLiteral("1K"), QStringLiteral("2K"), QStringLiteral("4K")})},
        {QStringLiteral("auto-image"),
         built_in_image_meta(4, "auto",
                             {QStringLiteral("auto"), QStringLiteral("1024x1024"), QStringLiteral("1536x1024"),
                              QStringLiteral("1024x1536"), QStringLiteral("2048x2048"), QStringLiteral("3840x2160"),
                              QStringLiteral("2160x3840")})},
    };
    // The set may name models that have no option or meta entry; is_first_frame_model checks it
    // before any meta.
    catalogue.video_first_frame_models = {QStringLiteral("veo3-pro"), QStringLiteral("veo3-fast"),
                                          QStringLiteral("veo3.1-pro"), QStringLiteral("veo3.1-fast")};
    return catalogue;
}

const QList<ModelOption>& ModelCatalogue::options_for_type(const QString& type) const
{
    // Returns a reference into this catalogue, so it stays valid only while the caller keeps the
    // catalogue alive.
    return is_image_model_type(type) ? image_options : video_options;
}

QList<ModelOption> ModelCatalogue::display_options_for_type(const QString& type) const
{
    // Works on a copy, so the stored labels keep their plain form and only the returned labels go
    // through model_option_label.
    QList<ModelOption> options = options_for_type(type);
    for (ModelOption& option : options)
        option.label = model_option_label(option.label, type, option.value);
    return options;
}

const ModelMeta* ModelCatalogue::find_meta(const QString& type, const QString& value) const
{
    const auto& table = is_image_model_type(type) ? image_meta : video_meta;
    const auto found = table.constFind(value);
    // The pointer refers into the hash and must not outlive this catalogue.
    return found == table.cend() ? nullptr : &found.value();
}

ModelMeta ModelCatalogue::meta_for_type(const QString& type, const QString& value) const
{
    const ModelMeta* meta = find_meta(type, value);
    return meta ? *meta : ModelMeta{};
}

QString ModelCatalogue::default_model_for_type(const QString& type) const
{
    const auto& options = options_for_type(type);
    // The built-in tables give "nano-banana-fast" for images and "sora-2" for video; an empty
    // option list gives an empty string.
    return options.isEmpty() ? QString() : options.first().value;
}

QString ModelCatalogue::default_ratio_for_model(const QString& type, const QString& value) const
{
    // The order is the meta's non-empty default_ratio, then the model's first ratio, then the
    // type's first constant. Built-in "auto-image" returns "auto" from its meta, while "sora-2"
    // has no ratio data and returns "9:16".
    const ModelMeta* meta = find_meta(type, value);
    if (meta && meta->default_ratio && !meta->default_ratio->isEmpty())
        return *meta->default_ratio;
    const QStringList options = aspect_ratio_options_for_model(type, value);
    if (!options.isEmpty())
        return options.first();
    return is_image_model_type(type) ? IMAGE_RATIOS.first() : VIDEO_RATIOS.first();
}

QStringList ModelCatalogue::aspect_ratio_options_for_model(const QString& type, const QString& value) const
{
    // Only a non-empty meta list overrides the shared list, so an empty configured list falls
    // back.
    const ModelMeta* meta = find_meta(type, value);
    if (meta && !meta->aspect_ratios.isEmpty())
        return meta->aspect_ratios;
    return is_image_model_type(type) ? IMAGE_RATIOS : VIDEO_RATIOS;
}

int ModelCatalogue::max_images_for_model(const QString& type, const QString& value) const
{
    // "nano-banana-pro" has meta 4 and returns 4 even though it is on IMAGE_SIZE_MODELS. Unlisted
    // "nano-banana-2" returns 10, and an unlisted video model returns 1.
    const ModelMeta* meta = find_meta(type, value);
    if (meta && meta->max_images && *meta->max_images > 0)
        return *meta->max_images;
    if (!is_image_model_type(type))
        return 1;
    return IMAGE_SIZE_MODELS.contains(value) ? 10 : 4;
}

QList<int> ModelCatalogue::duration_options_for_model(const QString& value) const
{
    const ModelMeta* meta = find_meta(QStringLiteral("video"), value);
    if (!meta)
        return VIDEO_DURATIONS;
    // supports_duration must be set to false, since an unset optional does not compare equal to
    // false, and there must be a non-zero default; that single duration then becomes the only
    // choice.
    if (meta->supports_duration == false && meta->default_duration.value_or(0) != 0)
        return {*meta->default_duration};
    // Built-in "ray" returns {5, 10, 15}, and an unlisted model gets {5, 10, 15, 25}.
    return meta->durations.isEmpty() ? VIDEO_DURATIONS : meta->durations;
}

int ModelCatalogue::default_duration_for_model(const QString& value, std::optional<qint64> preferred) const
{
    const QList<int> options = duration_options_for_model(value);
    // A preferred value counts only if it is among the options. For "rayhdr" with preferred 10 the
    // options are {5, 15}, so the meta default 5 is returned.
    if (preferred && std::find(options.cbegin(), options.cend(), *preferred) != options.cend())
        return static_cast<int>(*preferred);
    const ModelMeta* meta = find_meta(QStringLiteral("video"), value);
    if (meta && meta->default_duration.value_or(0) != 0)
        return *meta->default_duration;
    // 10 is reached only when the option list is empty and no meta default is set.
    return options.isEmpty() ? 10 : options.first();
}

QStringList ModelCatalogue::image_size_options_for_model(const QString& value) const
{
    const ModelMeta* meta = find_meta(QStringLiteral("nanoBanana"), value);
    return meta && !meta->image_sizes.isEmpty() ? meta->image_sizes : IMAGE_SIZES;
}

bool ModelCatalogue::supports_image_size(const QString& value) const
{
    const ModelMeta* meta = find_meta(QStringLiteral("nanoBanana"), value);
    // Unlike image_size_options_for_model, this counts only a model whose own meta lists sizes:
    // built-in "nano-banana-pro" is true and "nano-banana-fast" false.
    return meta && !meta->image_sizes.isEmpty();
}

QString ModelCatalogue::default_image_size_for_model(const QString& value) const
{
    const QStringList options = image_size_options_for_model(value);
    const ModelMeta* meta = find_meta(QStringLiteral("nanoBanana"), value);
    // The trimmed preference is used only if the list contains it. No built-in meta sets one, so
    // "nano-banana-pro" gives "1K" and "nano-banana-fast" gives the empty first entry of
    // IMAGE_SIZES.
    if (meta && meta->default_image_size) {
        QString preferred = meta->default_image_size->trimmed();
        if (options.contains(preferred))
            return preferred;
    }
    return options.isEmpty() ? QString() : options.first();
}

QString ModelCatalogue::find_model_value(const QString& type, const QString& text) const
{
    // The import template writes a model cell as "【type】label｜value".
    QString bare = text.trimmed();
    // lastIndexOf returns -1 when the bar is absent, so mid(0) keeps the whole text. The
    // full-width bar is cut first, then the ASCII one.
    bare = bare.mid(bare.lastIndexOf(u'｜') + 1).trimmed();
    bare = bare.mid(bare.lastIndexOf(u'|') + 1).trimmed();
    if (bare.isEmpty())
        return default_model_for_type(type);
    // The first option, in list order, whose label key or value key contains this key wins. A cell
    // ending "｜rayhdr" reduces to "rayhdr", which "Ray 3.14" (keys "ray3.14" and "ray") does not
    // contain, so "rayhdr" matches its own option; a bare "ray" matches "Ray 3.14" first. A bare
    // "-" gives an empty key, which every option contains.
    const QString key = match_key(bare);
    for (const ModelOption& option : options_for_type(type)) {
        const QString label_key = match_key(option.label);
        const QString value_key = match_key(option.value);
        if (label_key.contains(key) || value_key.contains(key))
            return option.value;
    }
    // Text that matches no option is returned as typed, without the prefix, so unlisted models
    // pass through.
    return bare;
}

bool ModelCatalogue::is_first_frame_model(const QString& value) const
{
    if (video_first_frame_models.contains(value))
        return true;
    const ModelMeta* meta = find_meta(QStringLiteral("video"), value);
    // Built-in "veo3.1-pro" qualifies both ways: it is in the set and its image_param is
    // "firstFrameUrl".
    return meta && meta->image_param && is_first_frame_image_param(*meta->image_param);
}

std::shared_ptr<const ModelCatalogue> current_model_catalogue()
{
    CatalogueHolder& h = holder();
    const std::lock_guard lock(h.mutex);
    // Copying the shared pointer under the lock keeps this catalogue alive for the caller even
    // after a later install replaces it.
    return h.catalogue;
}

void install_model_catalogue(ModelCatalogue catalogue)
{
    // Built before locking, so the lock covers only the pointer swap.
    auto replacement = std::make_shared<const ModelCatalogue>(std::move(catalogue));
    CatalogueHolder& h = holder();
    const std::lock_guard lock(h.mutex);
    h.catalogue.swap(replacement);
    // The old tables are released outside the lock, by `replacement`.
}

void reset_model_catalogue()
{
    install_model_catalogue(ModelCatalogue::built_in());
}

QList<ModelOption> model_options_for_type(const QString& type)
{
    // The temporary pointer lives until the statement ends, so the list is copied out of a live
    // catalogue. Each wrapper fetches the catalogue anew, so two calls can see different
    // catalogues if an install happens between them.
    return current_model_catalogue()->options_for_type(type);
}

QList<ModelOption> model_display_options_for_type(const QString& type)
{
    return current_model_catalogue()->display_options_for_type(type);
}

ModelMeta model_meta_for_type(const QString& type, const QString& value)
{
    return current_model_catalogue()->meta_for_type(type, value);
}

QString default_model_for_type(const QString& type)
{
    return current_model_catalogue()->default_model_for_type(type);
}

QString default_ratio_for_model(const QString& type, const QString& value)
{
    return current_model_catalogue()->default_ratio_for_model(type, value);
}

QStringList aspect_ratio_options_for_model(const QString& type, const QString& value)
{
    return current_model_catalogue()->aspect_ratio_options_for_model(type, value);
}

int max_images_for_model(const QString& type, const QString& value)
{
    return current_model_catalogue()->max_images_for_model(type, value);
}

QList<int> duration_options_for_model(const QString& value)
{
    return current_model_catalogue()->duration_options_for_model(value);
}

int default_duration_for_model(const QString& value, std::optional<qint64> preferred)
{
    return current_model_catalogue()->default_duration_for_model(value, preferred);
}

QStringList image_size_options_for_model(const QString& value)
{
    return current_model_catalogue()->image_size_options_for_model(value);
}

bool supports_image_size(const QString& value)
{
    return current_model_catalogue()->supports_image_size(value);
}

QString default_image_size_for_model(const QString& value)
{
    return current_model_catalogue()->default_image_size_for_model(value);
}

QString find_model_value(const QString& type, const QString& text)
{
    return current_model_catalogue()->find_model_value(type, text);
}

QSet<QString> video_first_frame_models()
{
    // Returns a copy of the set.
    return current_model_catalogue()->video_first_frame_models;
}

QString normalize_video_resolution(const QString& text)
{
    QString trimmed = text.trimmed();
    // Empty text and the two listed words give an empty string, the same value as the empty
    // VIDEO_RESOLUTIONS entry.
    if (trimmed.isEmpty() || trimmed == u"默认" || trimmed == u"自动")
        return {};
    const QString lower = trimmed.toLower();
    if (lower == u"hd" || lower == u"720" || lower == u"720p")
        return QStringLiteral("720p");
    if (lower == u"fhd" || lower == u"1080" || lower == u"1080p" || lower == u"fullhd")
        return QStringLiteral("1080p");
    if (lower == u"2k" || lower == u"1440p")
        return QStringLiteral("2K");
    // Unrecognised text is returned trimmed in its original case: " FHD " becomes "1080p", but
    // "4k" stays "4k".
    return trimmed;
}

QString normalize_model_type(const QString& type_text, const QString& model_text)
{
    // Markers are matched as substrings of the type and model text joined and lowercased, so ("",
    // "Veo3.1-Pro") gives "video". Text with no marker, empty included, gives the image type.
    const QString joined = (type_text + u' ' + model_text).trimmed().toLower();
    for (const char16_t* marker : {u"视频", u"video", u"sora", u"veo", u"ray"}) {
        if (joined.contains(QStringView(marker)))
            return QStringLiteral("video");
    }
    return QStringLiteral("nanoBanana");
}

} // namespace vd
