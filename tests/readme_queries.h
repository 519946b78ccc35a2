// The queries the README shows for the run record, as a user would copy them: the text in
// double quotes of each indented `sqlite3` line, or the lines of its here-document.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kivaro {

inline std::vector<std::string> readme_queries() {
    std::filesystem::path readme =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "README.md";
    std::ifstream file(readme, std::ios::binary);
    std::stringstream lines;
    lines << file.rdbuf();
    std::vector<std::string> queries;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("    sqlite3 ", 0) != 0) {
            continue;
        }
        if (line.find("<<'SQL'") != std::string::npos) {
            std::string sql;
            while (std::getline(lines, line) && line != "    SQL") {
                sql += line.substr(std::min<size_t>(4, line.size())) + "\n";
            }
            queries.push_back(sql);
        } else if (size_t open = line.find('"'); open != std::string::npos) {
            queries.push_back(line.substr(open + 1, line.rfind('"') - open - 1));
        }
    }
    return queries;
}

} // namespace kivaro
