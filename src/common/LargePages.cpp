/*
 * Shrinks the range inward to 2 MiB boundaries and advises huge pages only for the whole aligned
 * pages inside it.
 */
#include "LargePages.h"

#include <QtGlobal>

#include <cstdint>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

void advise_large_pages(void *data, std::size_t bytes)
{
#ifdef Q_OS_LINUX
    constexpr std::uintptr_t page = 2 << 20;
    if (bytes < 4 * page)
        return;
    // Example: data at 0x100000, 10 MiB; begin rounds up to 0x200000, end rounds down to 0xA00000,
    // so 8 MiB are advised.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}
