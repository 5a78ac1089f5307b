// The asset library reads groups and assets straight from service answers.
// Any JSON must read without crashing, every row must give its list and
// combo texts, and a selection built from it must apply to the page's
// references without passing the limit.
#include "creation/jimeng_assets.h"

#include <cstdint>
#include <cstdlib>

using namespace vd;
using namespace vd::creation::jimeng;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> parsed = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed)
        return 0;
    const Json rows = _items(*parsed);
    if (!rows.is_array())
        std::abort();
    Json ready = Json::array();
    for (const Json& row : rows) {
        if (!row.is_object())
            std::abort();
        group_id(row);
        if (group_label(row).isEmpty() || group_status(row).isEmpty() || asset_label(row).isEmpty())
            std::abort();
        needs_verification(row);
        is_web_address(verification_url(row));
        asset_id(row);
        is_processing(row);
        if (is_ready(row))
            ready.push_back(row);
    }
    const Json group = rows.empty() ? *parsed : rows.front();
    const Json payload = selection_payload(group, ready, QStringLiteral("Image"));
    if (payload["assets"].size() != ready.size())
        std::abort();
    constexpr int LIMIT = 3;
    const AppliedSelection applied = apply_selection(payload, rows, LIMIT);
    if (!applied.references.is_array() ||
        (applied.references.size() > rows.size() && applied.references.size() > static_cast<size_t>(LIMIT)))
        std::abort();
    apply_selection(*parsed, *parsed, LIMIT);
    return 0;
}
