// A run record read as a user's `sqlite3` reads it: every row of a query through a
// connection of its own that only reads.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kivaro {

using table = std::vector<std::vector<std::string>>;

// Every row of a query, each value as text ("NULL" for none), through a connection that
// only reads.
inline table query(const std::filesystem::path& file, const std::string& sql) {
    table rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << file << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(s)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(s); c++) {
                const unsigned char* text = sqlite3_column_text(s, c);
                row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(std::move(row));
        }
        if (result != SQLITE_DONE) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

} // namespace kivaro
