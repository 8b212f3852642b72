/*
 * Builds query-documents' page: document records as JSON, at most limit of them and about
 * page_bytes of compact JSON. Each document's items, then its payments, count as one run of parts.
 * A document too big for a page goes onto a page alone, split by parts, and next with next_item
 * tell the caller where to go on.
 */
#include "documents_reply.h"

namespace emulator::control {
namespace {

using json = nlohmann::json;

// The byte size of the compact JSON; invalid UTF-8 is replaced, so measuring never throws.
std::size_t size_of(const json &value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace).size();
}

// A number of 0 is shown as null.
json or_null(int n)
{
    return n == 0 ? json() : json(n);
}

json item_json(const DocumentItem &i)
{
    return {{"number", i.number},
            {"code", i.code},
            {"description", i.description},
            {"unit", i.unit},
            {"quantity_milli", i.qty_milli},
            {"unit_price_mills", i.price_mills},
            {"tax", i.tax},
            {"discount", i.discount},
            {"surcharge", i.surcharge},
            {"total", i.total},
            {"cancelled", i.cancelled}};
}

json payment_json(const DocumentPayment &p)
{
    return {{"method", p.method}, {"amount", p.amount}};
}

// All but its items and payments.
json document_json(const KeptDocument &d)
{
    const DocumentRecord &r = d.record;
    return {{"kind", r.kind},
            {"coo", or_null(r.coo)},
            {"ccf", or_null(r.ccf)},
            {"cancels_coo", or_null(r.cancels_coo)},
            {"time", r.time},
            {"items", json::array()},
            {"adjustment", r.adjustment},
            {"payments", json::array()},
            {"change", r.change},
            {"total", r.total},
            {"cancelled", r.cancelled},
            {"first_line", d.first_line},
            {"end_line", d.end_line}};
}

} // namespace

json documents_page(const Kept<KeptDocument> &kept, std::size_t from, std::size_t item_from,
                    std::size_t limit, std::size_t page_bytes)
{
    std::size_t dropped = 0;
    const auto entries = kept.from(from, limit, dropped);
    // Where a document asked for was dropped, the next is read whole.
    if (dropped > 0)
        item_from = 0;
    json out = json::array();
    std::size_t bytes = 0;
    // next starts past the dropped documents and moves on only for documents placed whole.
    std::size_t next = from + dropped;
    std::size_t next_item = 0;
    for (const KeptDocument &d : entries) {
        json doc = document_json(d);
        // item_from applies only to the first document on the page; later ones start at their
        // first part.
        const std::size_t skip = out.empty() ? item_from : 0;
        const auto &items = d.record.items;
        const auto &payments = d.record.payments;
        // Its parts: the items, then the payments.
        const std::size_t parts = items.size() + payments.size();
        // One byte more for the comma that separates it from the next entry.
        std::size_t size = size_of(doc) + 1;
        // A document's fields alone too big end the page, unless the page is still empty.
        if (bytes + size > page_bytes && !out.empty())
            break;
        std::size_t taken = skip;
        for (; taken < parts; ++taken) {
            const bool item = taken < items.size();
            json part =
                item ? item_json(items[taken]) : payment_json(payments[taken - items.size()]);
            const std::size_t more = size_of(part) + 1;
            // A page holds a document from its first part on, or one part at least.
            if (bytes + size + more > page_bytes && (!out.empty() || taken > skip))
                break;
            size += more;
            doc[item ? "items" : "payments"].push_back(std::move(part));
        }
        // A document cut short goes on a page only when it is alone there; otherwise it is left
        // whole for the next page.
        if (taken < parts && !out.empty())
            break;
        bytes += size;
        out.push_back(std::move(doc));
        // next is not advanced, so the next page resumes this same document at part next_item (2
        // in the example above).
        if (taken < parts) {
            next_item = taken;
            break;
        }
        ++next;
    }
    // next_item is 0 whenever the page's last document ended whole.
    return {{"documents", out}, {"next", next}, {"next_item", next_item}, {"dropped", dropped}};
}

} // namespace emulator::control
