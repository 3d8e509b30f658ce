// Scratch directories and the independent reader (Debian's python3-dbfread)
// for the table tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/command.h"

namespace testsupport {

class ScratchDir {
  public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "corvana-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every record as field name -> value, as dbfread parses it: C fields with
// trailing blanks removed, N fields as Python numbers ("None" for blank).
using ReadRecords = std::vector<std::map<std::string, std::string>>;

inline ReadRecords dbfread(const std::string& path) {
    // Debian's interpreter: the module is installed for it, not for others on PATH.
    std::string cmd =
        "PYTHONIOENCODING=utf-8 /usr/bin/python3 -c \"import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')\n"
        "for r in t:\n"
        "    print('\\x1e'.join(k + '=' + str(v) for k, v in r.items()))\n\" '" +
        path + "' 2>&1";
    ReadRecords out;
    CommandRun run = run_shell(cmd);
    if (run.status == -1) {
        ADD_FAILURE() << "cannot run python3";
        return out;
    }
    const std::string& text = run.out;
    EXPECT_EQ(run.status, 0) << text;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        std::map<std::string, std::string> rec;
        size_t start = 0;
        while (start <= line.size()) {
            size_t sep = line.find('\x1e', start);
            if (sep == std::string::npos) sep = line.size();
            std::string item = line.substr(start, sep - start);
            size_t eq = item.find('=');
            if (eq != std::string::npos) rec[item.substr(0, eq)] = item.substr(eq + 1);
            start = sep + 1;
        }
        out.push_back(std::move(rec));
    }
    return out;
}

}  // namespace testsupport
