/*
 * Collects the matches of a file specification by repeating the DOS search, whose state travels in
 * one record, until a call returns nonzero.
 */
#include "runtime/file_search.h"

#include "pc/dos_files.h"

namespace runtime {

std::vector<FileEntry> find_files(const std::string& spec) {
    std::vector<FileEntry> found;
    pc::DosFiles& files = pc::dos_files();
    pc::FindRecord r;
    for (uint16_t e = files.find_first(spec, pc::ATTR_READ_ONLY, r); e == 0; e = files.find_next(r))
        found.push_back({r.name, r.size, r.date, r.time});
    return found;
}

}  // namespace runtime
