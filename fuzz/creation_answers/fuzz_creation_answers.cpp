// Every answer the creation page reads comes from the service: model
// dictionaries, submission results, record pages, status rows and success
// rates. Any JSON must read without crashing, and what it reads into must
// still build tasks, cards, filters and a layout with sane numbers.
#include "creation/creation_cards.h"
#include "creation/creation_tasks.h"
#include "creation/creation_values.h"
#include "creation/justified_layout.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace vd;
using namespace vd::creation;

namespace {

void check_models(const std::vector<CreationModel>& models, const Json& draft)
{
    for (const CreationModel& model : models) {
        const double points = total_points(model, draft);
        if (!(points >= 0) || model.max_images < 0 || model.max_videos < 0 || model.aspect_ratios.isEmpty())
            std::abort();
        validate_draft(draft, &model);
        build_batch_tasks(draft, model);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> parsed = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed)
        return 0;
    const Json& answer = *parsed;
    // One document stands for every answer: its members (or itself) are read
    // as dictionaries, a draft, a page and rows.
    const auto member = [&answer](const char* key) -> const Json& {
        return answer.is_object() && answer.contains(key) ? answer[key] : answer;
    };

    const CreationCatalog catalog =
        normalise_model_catalog(answer_list_data(member("image")), answer_list_data(member("video")));
    const Json& draft = member("draft");
    check_models(catalog.image, draft);
    check_models(catalog.video, draft);

    normalise_batch_response(answer);
    normalise_success_rates(answer);
    const RecordPage page = normalise_page(member("page"));
    RecordList records = merge_records({}, page.records);
    records = merge_records(records, answer_list_data(member("rows")));
    for (const RecordPtr& record : records) {
        within_history_window(*record, QDateTime::currentDateTimeUtc());
        if (!catalog.video.empty())
            build_retry_task(*record, catalog.video.front(), member("snapshot"));
    }
    const CardList cards = records_to_cards(records);
    CardFilter filter;
    filter.query = text(first(draft, {"prompt"}));
    filter.sort_mode = QStringLiteral("oldest");
    const CardList kept = filter_cards(cards, filter);
    LayoutParameters parameters;
    parameters.width = static_cast<int>(size % 4000);
    const JustifiedLayout layout = justified_layout(kept, parameters);
    if (layout.rects.size() != kept.size() || layout.total_height < 0)
        std::abort();
    for (const QRect& rect : layout.rects) {
        if (rect.width() <= 0 || rect.height() <= 0)
            std::abort();
    }
    return 0;
}
