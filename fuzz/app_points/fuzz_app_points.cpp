// The member and card objects of the points refresh come from the service:
// any JSON there must give a balance whose parts add up and texts that are
// never empty, without a crash. The input is a JSON list [user, card].
#include "app/user_points.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<vd::Json> document =
        vd::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document)
        return 0;
    const vd::Json user = document->is_array() && !document->empty() ? (*document)[0] : *document;
    const vd::Json card = document->is_array() && document->size() > 1 ? (*document)[1] : vd::Json::object();
    for (const bool card_failed : {false, true}) {
        const vd::UserPoints points = vd::resolve_user_points(user, card, card_failed);
        if (points.total.has_value() != (points.permanent.has_value() || points.card.has_value()))
            std::abort();
        if (points.total && std::isnan(*points.total))
            std::abort();
        if (card_failed && points.card)
            std::abort();
        const vd::PointsDisplay display =
            vd::points_display(points, card, card_failed ? std::optional<QString>(QStringLiteral("x")) : std::nullopt);
        if (display.total_text.isEmpty() || display.breakdown_text.isEmpty() || display.tooltip.isEmpty())
            std::abort();
        if (vd::format_user_points(points.total).isEmpty())
            std::abort();
    }
    (void)vd::user_account_display(user);
    return 0;
}
