// The import rules over arbitrary rows (lines of tab-separated cells, the
// first the header): every row ends in 0 to 100 tasks numbered without
// gaps, never a crash. The cells reach the rules exactly as the reader
// would hand them over, trimmed.
#include "catalogue/model_catalogue.h"
#include "sheets/batch_import.h"
#include "sheets/sheet_text.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const vd::ModelCatalogue catalogue = vd::ModelCatalogue::built_in();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    vd::RowTable rows;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QStringList cells;
        for (const QString& cell : line.split(QLatin1Char('\t')))
            cells.append(vd::trim_sheet_text(cell));
        rows.append(cells);
    }
    const vd::BatchImportResult result = vd::batch_tasks_from_rows(rows, {}, catalogue, 1);
    if (result.tasks.size() > (rows.size() - 1) * 100)
        __builtin_trap();
    for (qsizetype i = 0; i < result.tasks.size(); ++i) {
        if (result.tasks[i].local_id != i + 1)
            __builtin_trap();
    }
    return 0;
}
