// Point prices of batch models and the labels that show them.
#pragma once

#include "common/json.h"

#include <QString>

#include <optional>

namespace vd {

// Price of one task, by the first rule that gives one: the exact-duration
// table (video), points per second (video; doubled for "2k"), the model's
// flat price, the built-in price, and for images the "nano-banana-fast" price.
std::optional<double> model_point_cost(const QString& type, const QString& value,
                                       std::optional<double> duration = std::nullopt, const QString& resolution = {});

// Empty for a non-number or a value ≤ 0; whole values without a decimal
// point; otherwise at most two decimals without trailing zeros.
QString format_points(double value);
QString format_points(const Json& value);

QString model_option_label(const QString& label, const QString& type, const QString& value);
QString duration_option_label(const QString& value, int duration);
QString batch_template_model_label(const QString& label, const QString& type, const QString& value);

} // namespace vd
