/*
 * Computes a task's point price from catalogue meta and built-in tables, and builds the option
 * labels that show that price. model_point_cost tries its pricing rules in a fixed order, and the
 * label methods call it and format the result with format_points. A label stays unchanged when
 * there is no price, the price is not positive, or the label already mentions points. The free
 * functions forward to the process-wide catalogue returned by current_model_catalogue.
 */
#include "catalogue/model_pricing.h"

#include "catalogue/model_catalogue.h"
#include "common/json_coerce.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vd {

std::optional<double> ModelCatalogue::model_point_cost(const QString& type, const QString& value,
                                                       std::optional<double> duration, const QString& resolution) const
{
    const bool is_image = is_image_model_type(type);
    const ModelMeta* meta = find_meta(type, value);
    if (!is_image && duration) {
        const std::map<int, double>* table = nullptr;
        // The model's own table is used only when non-empty; otherwise the built-in table for the
        // value, if any.
        if (meta && !meta->duration_points.empty())
            table = &meta->duration_points;
        else if (const auto built_in = DEFAULT_DURATION_POINTS.constFind(value);
                 built_in != DEFAULT_DURATION_POINTS.cend())
            table = &built_in.value();
        if (table) {
            if (const auto seconds = truncate_to_whole(*duration)) {
                // Lookup is by exact whole second, and a miss falls through to the later rules.
                // With table {5: 10, 10: 18}, a 7-second task goes on to the per-second or flat
                // price.
                const auto price = table->find(static_cast<int>(std::clamp<qint64>(*seconds, INT_MIN, INT_MAX)));
                if (price != table->end())
                    return price->second;
            }
        }
    }
    // Needs a non-zero rate and a non-zero duration. "2k" is matched after trimming,
    // case-insensitively. A rate of 0.5 for 10 seconds at "2K" gives 0.5 × 10 × 2 = 10.
    if (!is_image && meta && meta->points_per_second.value_or(0) != 0 && duration && *duration != 0) {
        const double multiplier = resolution.trimmed().toLower() == u"2k" ? 2.0 : 1.0;
        return *meta->points_per_second * *duration * multiplier;
    }
    if (meta && meta->points)
        return *meta->points;
    if (const auto built_in = DEFAULT_MODEL_POINTS.constFind(value); built_in != DEFAULT_MODEL_POINTS.cend())
        return built_in.value();
    // Images always get a price, even for unknown models; unknown video models give nullopt.
    if (is_image)
        return DEFAULT_MODEL_POINTS.value(QStringLiteral("nano-banana-fast"));
    return std::nullopt;
}

QString ModelCatalogue::model_option_label(const QString& label, const QString& type, const QString& value) const
{
    // A label that already contains the points word is returned as is, so the price is not
    // appended twice.
    if (label.contains(u"积分"))
        return label;
    // No duration is passed, so video models skip the duration rules and use the flat or built-in
    // price.
    const auto price = model_point_cost(type, value);
    const QString points = price ? format_points(*price) : QString();
    if (points.isEmpty())
        return label;
    return QStringLiteral("%1 (%2积分)").arg(label, points);
}

QString ModelCatalogue::duration_option_label(const QString& value, int duration) const
{
    const auto price = model_point_cost(QStringLiteral("video"), value, duration);
    const QString points = price ? format_points(*price) : QString();
    if (points.isEmpty())
        return QStringLiteral("%1秒").arg(duration);
    return QStringLiteral("%1秒 (%2积分)").arg(QString::number(duration), points);
}

QString ModelCatalogue::batch_template_model_label(const QString& label, const QString& type,
                                                   const QString& value) const
{
    QString text = (label.isEmpty() ? value : label).trimmed();
    if (text.contains(u"积分"))
        return text;
    // Video prices use the model's default duration, so the table and per-second rules can apply.
    const auto price = is_image_model_type(type) ? model_point_cost(type, value)
                                                 : model_point_cost(type, value, default_duration_for_model(value));
    const QString points = price ? format_points(*price) : QString();
    if (points.isEmpty())
        return text;
    return QStringLiteral("%1（%2积分/次）").arg(text, points);
}

std::optional<double> model_point_cost(const QString& type, const QString& value, std::optional<double> duration,
                                       const QString& resolution)
{
    return current_model_catalogue()->model_point_cost(type, value, duration, resolution);
}

QString format_points(double value)
{
    if (!std::isfinite(value) || value <= 0)
        return {};
    if (value == std::trunc(value)) {
        // The cast is done only below about the int64 limit of roughly 9.22e18, so it cannot
        // overflow; larger whole values print in fixed notation.
        if (value < 9.2e18)
            return QString::number(static_cast<qint64>(value));
        return QString::number(value, 'f', 0);
    }
    // Rounds to two decimals, then strips trailing zeros and a trailing dot. 12.5 becomes "12.50"
    // and then "12.5"; 3.001 becomes "3.00" and then "3".
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString format_points(const Json& value)
{
    const auto number = json_to_real(value);
    return number ? format_points(*number) : QString();
}

QString model_option_label(const QString& label, const QString& type, const QString& value)
{
    return current_model_catalogue()->model_option_label(label, type, value);
}

QString duration_option_label(const QString& value, int duration)
{
    return current_model_catalogue()->duration_option_label(value, duration);
}

QString batch_template_model_label(const QString& label, const QString& type, const QString& value)
{
    return current_model_catalogue()->batch_template_model_label(label, type, value);
}

} // namespace vd
