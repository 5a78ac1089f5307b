// Loading a task file from arbitrary bytes never crashes, and whatever loads
// saves and loads again to the same tasks and the same counter.
#include "batch/task_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const vd::TaskFileParse first = vd::parse_task_file(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!first.contents)
        return 0;
    const std::string saved =
        vd::serialize_task_file(first.contents->tasks, first.contents->next_batch_task_id, QStringLiteral("now"));
    const vd::TaskFileParse second = vd::parse_task_file(saved);
    if (!second.contents || second.contents->tasks != first.contents->tasks ||
        second.contents->next_batch_task_id != first.contents->next_batch_task_id ||
        second.contents->dropped_entries != 0) {
        std::fprintf(stderr, "task file did not survive a save and load:\n%s\n", saved.c_str());
        std::abort();
    }
    return 0;
}
