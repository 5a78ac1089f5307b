// Package lists, order lists, orders and card periods come from the service:
// any JSON must read without a crash into records whose texts the page can
// show, and order lookup and the resumption rule must hold on what it read.
#include "common/json_coerce.h"
#include "recharge/recharge_records.h"

#include <cstdint>
#include <cstdlib>

using namespace vd;
using namespace vd::recharge;

namespace {

void check_text(const QString& text)
{
    // A text cut in the middle of a surrogate pair would show as garbage.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> parsed = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed)
        return 0;
    const Json& answer = *parsed;

    for (const RechargePackage& package : normalise_recharge_packages(answer)) {
        if (package.id.is_null() || package.name.isEmpty())
            std::abort();
        check_text(format_points(package.total_points));
        check_text(format_money(package.amount));
        (void)package_bonus_rate(package);
    }

    const std::vector<RechargeOrder> orders = normalise_recharge_orders(answer);
    for (size_t i = 1; i < orders.size(); ++i) {
        if (orders[i - 1].created_at < orders[i].created_at)
            std::abort();
    }
    for (const RechargeOrder& order : orders) {
        check_text(order.created_at);
        check_text(order.paid_at);
        if (order.created_at.size() > 40 || order.paid_at.size() > 40)
            std::abort();
        const RechargeOrder* found = find_recharge_order(orders, order.id, order.out_trade_no);
        if (!order.out_trade_no.isEmpty() || !json_is_blank(order.id)) {
            if (!found || (!order.out_trade_no.isEmpty() && found->out_trade_no != order.out_trade_no))
                std::abort();
        }
        if (is_recoverable_pending_order(order) && (order.status != 0 || order.code_url.isEmpty()))
            std::abort();
        check_text(format_card_price(order.amount));
    }

    for (const MemberCardRecord& record : normalise_member_card_records(answer)) {
        if (record.card_type_name.isEmpty() || record.status_name.isEmpty())
            std::abort();
        check_text(record.start_time);
        check_text(record.expire_time);
    }

    check_text(format_recharge_datetime(answer));
    check_text(format_points(answer));
    (void)format_money(answer);
    (void)_int_value(answer);
    if (answer.is_object()) {
        const RechargeOrder order = normalise_recharge_order(answer);
        check_text(order.created_at);
    }
    return 0;
}
